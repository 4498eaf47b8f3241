// The editor page's side of the client bridge: the element uevalue carries the HTML,
// getContent() copies the editor into it, setContent() loads it into the editor, and a
// navigation to "action_load_ok" tells the client that the editor is ready.
(function () {
  'use strict';
  var quill = new Quill('#editor', {
    theme: 'snow',
    modules: {
      toolbar: {
        container: [
          [{ header: [1, 2, 3, false] }],
          ['bold', 'italic', 'underline', 'strike'],
          [{ color: [] }, { background: [] }],
          [{ list: 'ordered' }, { list: 'bullet' }],
          [{ align: [] }],
          ['link', 'image'],
          ['clean']
        ],
        handlers: { image: pickImage }
      }
    }
  });
  var status = document.getElementById('status');
  var maxBytes = 5 * 1024 * 1024;

  function field() { return document.getElementById('uevalue'); }

  function cookie(name) {
    var parts = document.cookie.split(';');
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i].trim();
      if (p.indexOf(name + '=') === 0) return p.substring(name.length + 1);
    }
    return '';
  }

  function showStatus(text) { status.textContent = text || ''; }

  // Sends one image to the session's temporary area and inserts it at the cursor.
  function uploadImage(blob) {
    if (!blob) return Promise.reject(new Error('no image'));
    if (blob.size > maxBytes) {
      showStatus('图片不能超过 5 MB');
      return Promise.reject(new Error('too large'));
    }
    var body = new FormData();
    body.append('image', blob, 'image');
    return fetch('upload.php', {
      method: 'POST',
      body: body,
      credentials: 'same-origin',
      headers: { 'X-CSRF-Token': cookie('FSCSRF') }
    }).then(function (r) {
      return r.json().then(function (j) {
        if (!r.ok || !j.url) throw new Error(j.error || ('HTTP ' + r.status));
        var range = quill.getSelection(true);
        var at = range ? range.index : quill.getLength();
        quill.insertEmbed(at, 'image', j.url, 'user');
        quill.setSelection(at + 1, 0, 'silent');
        showStatus('');
        return j.url;
      });
    }).catch(function (e) {
      showStatus('图片上传失败: ' + e.message);
      throw e;
    });
  }

  function pickImage() {
    var input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/png,image/jpeg,image/gif,image/webp';
    input.addEventListener('change', function () {
      if (input.files && input.files[0]) uploadImage(input.files[0]).catch(function () {});
    });
    input.click();
  }

  window.uploadImage = uploadImage;

  window.getContent = function () {
    var html = quill.getSemanticHTML();
    // An empty editor holds one empty paragraph.
    field().value = quill.getLength() <= 1 && html.indexOf('<img') < 0 ? '' : html;
  };

  window.setContent = function () {
    quill.setContents([], 'silent');
    quill.clipboard.dangerouslyPasteHTML(0, field().value || '', 'silent');
    quill.history.clear();
  };

  window.setTimeout(function () {
    window.location.href = 'action_load_ok.php?ready=' + Date.now();
  }, 0);
})();
