// The content windows against the test database and the test service, with real WebEngine pages
// (offscreen): help articles written, saved, listed, viewed and deleted; an image uploaded into a
// new article that is then cancelled or saved; the cookie hand-over; the ready signal; knowledge
// articles; the doctor review; and the failures (service down, page never ready).
#include "content_windows.h"
#include "private_service.h"

namespace {

const QByteArray kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

/// Uploads a small PNG from inside the editor page (as its image button does) and waits for it.
QString uploadImage(Tfrm_help* e)
{
    e->host->run_script(
        QStringLiteral("var b = Uint8Array.from(atob('%1'), function (c) { return c.charCodeAt(0); });"
                       "window.__up = null; uploadImage(new Blob([b], {type: 'image/png'}))"
                       ".then(function (u) { window.__up = u; }, function (x) { window.__up = 'ERR ' + x; });"
                       "return true;")
            .arg(QString::fromLatin1(kPngBase64)));
    QString url;
    waitFor([&] {
        url = e->host->run_script(QStringLiteral("return window.__up;")).toString();
        return !url.isEmpty();
    });
    return url;
}

} // namespace

TEST_F(ContentWindows, HelpArticleWrittenSavedListedViewedChangedAndDeleted)
{
    QSignalSpy cookies(content_ui::browser_profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    auto* centre = open_help_centre(nullptr, dm->access());
    QPointer<Tfrm_help_online> guard(centre);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre));
    EXPECT_EQ(centre->windowTitle(), "帮助中心");
    EXPECT_EQ(centre->Label3->text(), "帮助分类");
    EXPECT_EQ(centre->c_cat->currentText(), "系统使用");
    EXPECT_EQ(centre->c_cat->count(), 4);
    EXPECT_EQ(centre->grid->rowCount(), 3);
    EXPECT_EQ(centre->Label2->text(), "1/1");
    for (int r = 0; r < centre->grid->rowCount(); ++r)
        EXPECT_EQ(cellOf(centre->grid, r, 3), "系统使用");
    EXPECT_EQ(centre->minimumSize(), QSize(880, 400));

    // A new article: the checks first, then a Chinese title with quotes and a backslash.
    const QString title = QStringLiteral("如何 '录入' \"食谱\" \\ 新文章");
    QStringList shownInEditor;
    int editorCategories = 0;
    EditorScript<> script([&](Tfrm_help* e) {
        EXPECT_EQ(e->windowTitle(), "帮助中心");
        editorCategories = e->c_cat->count();
        EXPECT_EQ(e->c_cat->currentText(), "系统使用");
        e->c_title->clear();
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        shownInEditor << prompt::script::lastText();
        e->c_title->setText(QStringLiteral("表情😀标题"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        shownInEditor << prompt::script::lastText();
        e->c_title->setText(title);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        shownInEditor << prompt::script::lastText();
        e->host->write_editor_content(QStringLiteral("<p>这是新的帮助文章，含表情😀和𠮷。</p>"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    const int before = loggedActions("devlop_help_artile");
    QTest::mouseClick(centre->Button1, Qt::LeftButton);
    ASSERT_TRUE(script.ran);
    EXPECT_EQ(editorCategories, 4);
    EXPECT_EQ(shownInEditor,
              (QStringList{"题目必须输入", "标题中的字符“😀”(U+1F600)无法保存，请删除或替换后再保存", "没有输入内容"}));
    EXPECT_EQ(loggedActions("devlop_help_artile"), before + 1);

    // The sign-in handed both service cookies to the browser, in the store's order.
    ASSERT_EQ(dm->usegroup.cookie_list.size(), 2);
    EXPECT_TRUE(dm->usegroup.cookie_list[0].startsWith("FSSESSID=")) << dm->usegroup.cookie_list[0].toStdString();
    EXPECT_TRUE(dm->usegroup.cookie_list[1].startsWith("FSCSRF="));
    EXPECT_TRUE(dm->usegroup.cookie_list[0].endsWith("; "));
    EXPECT_EQ(dm->usegroup.login_state, 1);
    QStringList handed;
    for (const QList<QVariant>& c : cookies)
        handed << QString::fromLatin1(c.at(0).value<QNetworkCookie>().name());
    EXPECT_EQ(handed, (QStringList{"FSSESSID", "FSCSRF"}));

    // Listed after the reload, stored exactly.
    const int row = rowWithTitle(centre->grid, title);
    ASSERT_GE(row, 0);
    const QString id = cellOf(centre->grid, row, 0);
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT catalog FROM help_article WHERE id=%1;").arg(id)), "系统使用");
    EXPECT_TRUE(cellOf(centre->grid, row, 4).contains(QStringLiteral("含表情😀和𠮷")))
        << cellOf(centre->grid, row, 4).toStdString();

    // Viewed as the users see it.
    centre->grid->selectRow(row);
    QString viewed, viewCaption;
    onModalWhen<Tfrm_help_show>(navigated<Tfrm_help_show>, [&](Tfrm_help_show* v) {
        viewCaption = v->windowTitle();
        waitFor([&] { return pageText(v->host).contains(QStringLiteral("新的帮助文章")); });
        viewed = pageText(v->host);
        v->close();
    });
    QTest::mouseClick(centre->Button4, Qt::LeftButton);
    EXPECT_EQ(viewCaption, "帮助中心");
    EXPECT_TRUE(viewed.contains(title)) << viewed.toStdString();
    EXPECT_TRUE(viewed.contains(QStringLiteral("含表情😀和𠮷"))) << viewed.toStdString();

    // Changed: the editor opens with the stored texts; saved without edits it sends the same HTML.
    const QString storedBefore = serviceValue(QStringLiteral("SELECT content FROM help_article WHERE id=%1;").arg(id));
    QString editorTitle;
    EditorScript<> change([&](Tfrm_help* e) {
        editorTitle = e->c_title->text();
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    centre->grid->selectRow(row);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    ASSERT_TRUE(change.ran);
    EXPECT_EQ(editorTitle, title);
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT content FROM help_article WHERE id=%1;").arg(id)), storedBefore);

    // Deleted after the confirmation, with the trimmed title.
    const int rowNow = rowWithTitle(centre->grid, title);
    ASSERT_GE(rowNow, 0);
    centre->grid->selectRow(rowNow);
    prompt::script::answerConfirm(true);
    QTest::mouseClick(centre->Button2, Qt::LeftButton);
    const auto shown = prompt::script::shown();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().caption, "确认删除当前的记录");
    EXPECT_EQ(shown.last().text, QStringLiteral("标题: ") + title);
    EXPECT_EQ(rowWithTitle(centre->grid, title), -1);
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT COUNT(*) FROM help_article WHERE id=%1;").arg(id)), "0");

    // Another category, chosen in the box.
    centre->c_cat->setCurrentIndex(1);
    EXPECT_EQ(cellOf(centre->grid, 0, 3), "食谱制作");
    centre->close();
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); })) << "the help centre frees itself when closed";
}

TEST_F(ContentWindows, UploadedImageOfACancelledNewArticleIsDiscardedOfASavedOneKept)
{
    auto* centre = open_knowledge_centre(nullptr, dm->access());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(centre));
    EXPECT_EQ(centre->windowTitle(), "营养知识");
    EXPECT_EQ(centre->Label3->text(), "营养知识");
    EXPECT_EQ(centre->grid->rowCount(), 7);

    // Cancelled: exactly one clean-up request, and the image is gone.
    QString cancelledUrl;
    bool categoryHidden = false;
    int titleWidth = 0;
    EditorScript<> cancel([&](Tfrm_help* e) {
        categoryHidden = e->c_cat->isHidden();
        titleWidth = e->c_title->width();
        e->c_title->setText(QStringLiteral("不保存的文章"));
        e->host->write_editor_content(QStringLiteral("<p>图片如下</p>"));
        cancelledUrl = uploadImage(e);
        QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    const int cleanUps = loggedActions("delete_tmp_upload_files");
    QTest::mouseClick(centre->Button1, Qt::LeftButton);
    ASSERT_TRUE(cancel.ran);
    EXPECT_TRUE(categoryHidden);
    EXPECT_EQ(titleWidth, 787);
    ASSERT_TRUE(cancelledUrl.startsWith("/food_service/upload/tmp/")) << cancelledUrl.toStdString();
    EXPECT_EQ(loggedActions("delete_tmp_upload_files"), cleanUps + 1);
    HttpClient probe;
    EXPECT_THROW(probe.get(testenv::serviceBaseUrl() + cancelledUrl.mid(1), ReplyText::None), RemoteError);
    EXPECT_EQ(centre->grid->rowCount(), 7);

    // Saved: no clean-up request; the image moved to the kept files.
    QString savedUrl;
    EditorScript<> save([&](Tfrm_help* e) {
        e->c_title->setText(QStringLiteral("带图片的营养知识"));
        e->host->write_editor_content(QStringLiteral("<p>蔬菜图片</p>"));
        savedUrl = uploadImage(e);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(centre->Button1, Qt::LeftButton);
    ASSERT_TRUE(save.ran);
    EXPECT_EQ(loggedActions("delete_tmp_upload_files"), cleanUps + 1);
    EXPECT_EQ(centre->grid->rowCount(), 8);
    const QString content =
        serviceValue(QStringLiteral("SELECT content FROM foodinfo_article WHERE title='带图片的营养知识';"));
    EXPECT_TRUE(content.contains("/food_service/upload/files/")) << content.toStdString();
    const int at = content.indexOf("/food_service/upload/files/");
    EXPECT_EQ(probe.get(testenv::serviceBaseUrl() + content.mid(at + 1, 26 + 36), ReplyText::None).status, 200);

    // An existing article cancelled posts nothing either.
    EditorScript<> cancelChange([&](Tfrm_help* e) {
        uploadImage(e);
        QTest::mouseClick(e->Button2, Qt::LeftButton);
    });
    centre->grid->selectRow(0);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    ASSERT_TRUE(cancelChange.ran);
    EXPECT_EQ(loggedActions("delete_tmp_upload_files"), cleanUps + 1);

    // The view does not block: the list pages on while it is open.
    centre->grid->selectRow(0);
    QTest::mouseClick(centre->Button4, Qt::LeftButton);
    auto* view = centre->findChild<Tfrm_help_show*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isModal());
    EXPECT_EQ(view->windowTitle(), "营养知识");
    EXPECT_TRUE(view->address().contains("help_show.php?food_id="));
    EXPECT_TRUE(waitFor([&] { return !pageText(view->host).isEmpty(); }));
    QTest::mouseClick(centre->btn3, Qt::LeftButton);
    EXPECT_EQ(centre->Label2->text(), "1/1");
    // The page may close its window, which then frees itself.
    QPointer<Tfrm_help_show> viewGuard(view);
    view->host->page->runJavaScript(QStringLiteral("window.close();"));
    EXPECT_TRUE(waitFor([&] { return viewGuard.isNull(); }, 10000));
    centre->close();
}

TEST_F(ContentWindows, ReadySignalIsCancelledAndFailuresAreReported)
{
    // A navigation containing "action_load_ok" with further query text is cancelled.
    QWidget holder;
    content_ui::EditorHost host(&holder, content_ui::EditorHost::Styling::Editor, &holder, dm->access());
    holder.resize(600, 400);
    holder.show();
    QSignalSpy ready(host.page, &content_ui::EditorPage::readySignal);
    host.open_editor_page(dm->usegroup.url_edit, QString());
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    const QUrl editorUrl = host.page->url();
    EXPECT_TRUE(editorUrl.toString().endsWith("index.php?unitid=1")) << editorUrl.toString().toStdString();
    host.page->runJavaScript(QStringLiteral("location.href = 'action_load_ok.php?x=1&more=text#frag';"));
    ASSERT_TRUE(waitFor([&] { return ready.count() == 2; }));
    EXPECT_TRUE(ready.at(1).at(0).toUrl().toString().contains("more=text"));
    // The page is refused at the request itself: the script's page is still the editor.
    EXPECT_EQ(host.run_script(QStringLiteral("return location.href;")).toString(), editorUrl.toString());
    EXPECT_EQ(host.page->url(), editorUrl);
    EXPECT_EQ(host.read_editor_content(), "");
    // A script error is an error, not an empty text.
    EXPECT_THROW(host.run_script(QStringLiteral("return no_such_function();")), AppError);

    // Page never ready: a message after the watch, not a window waiting forever.
    content_ui::EditorHost::ready_timeout_ms() = 1500;
    prompt::script::clear();
    host.open_editor_page(dm->usegroup.url_help_show, QStringLiteral("help_id=1"));
    EXPECT_TRUE(waitFor([&] { return !prompt::script::shown().isEmpty(); }, 10000));
    EXPECT_TRUE(prompt::script::lastText().startsWith(QStringLiteral("编辑页面没有准备好")));

    // Service down: the token request fails, the error is shown, nothing is loaded.
    prompt::script::clear();
    const QString savedToken = dm->usegroup.url_gettoken;
    dm->usegroup.url_gettoken = QStringLiteral("http://127.0.0.1:9/food_service/gettoken.php");
    const QUrl shownBefore = host.page->url();
    host.open_editor_page(dm->usegroup.url_edit, QString());
    EXPECT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(host.page->url(), shownBefore);
    dm->usegroup.url_gettoken = savedToken;

    // The write action against a service that is down: the error's text and -1.
    prompt::script::clear();
    dm->usegroup.url_action = QStringLiteral("http://127.0.0.1:9/food_service/school/action.php");
    dm->usegroup.url_edit = QStringLiteral("http://127.0.0.1:9/food_service/edit/index.php");
    content_ui::EditorHost::ready_timeout_ms() = 20000;
    // With the editor page unreachable the save stays refused; the dialog is closed by the test.
    onModalWhen<Tfrm_help>(navigated<Tfrm_help>, [](Tfrm_help* e) {
        EXPECT_TRUE(waitFor([&] { return !e->host->page->isLoading(); })) << "the unreachable page is given up";
        e->c_title->setText(QStringLiteral("标题"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        e->close();
    });
    EXPECT_EQ(new_help_article(nullptr, dm->access()), 1);
    EXPECT_FALSE(prompt::script::texts().isEmpty());
}

// Nothing written in the editor is lost when the write fails: the service refuses the article
// (a title of blanks), the service cannot be reached, and the service restarts while the
// editor is open (its editor session is gone). Each time the operator is told (or, for the
// ended session, the editor signs in again by itself) and the editor opens again with title,
// category and content.
TEST_F(ContentWindows, ArticleWhoseWriteFailsOpensAgainWithEverythingWritten)
{
    auto service = std::make_unique<svctest::PrivateService>(std::vector<std::string>{});
    ASSERT_TRUE(service->running());
    const int port = service->port();
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    set_base_url(dm->usegroup, base);
    const QString html = QStringLiteral("<p>服务重启期间写的文章内容。</p>");
    const QString title = QStringLiteral("服务重启期间写的文章");
    const QString actionUrl = dm->usegroup.url_action;

    struct Seen
    {
        QString title, category, content;
    };
    QList<Seen> reopened;
    auto seen = [&](Tfrm_help* e) {
        reopened << Seen{e->c_title->text(), e->c_cat->currentText(), e->host->read_editor_content()};
    };
    std::unique_ptr<EditorScript<>> second, third;
    EditorScript<> first([&](Tfrm_help* e) {
        e->c_cat->setCurrentIndex(1);
        e->c_title->setText(QStringLiteral("   "));
        e->host->write_editor_content(html);
        // Refused by the service: the message, then the editor again.
        second = std::make_unique<EditorScript<>>(
            [&](Tfrm_help* e2) {
                seen(e2);
                e2->c_title->setText(title);
                // The service cannot be reached: the transport error, then the editor again.
                dm->usegroup.url_action = QStringLiteral("http://127.0.0.1:9/food_service/school/action.php");
                third = std::make_unique<EditorScript<>>(
                    [&](Tfrm_help* e3) {
                        seen(e3);
                        dm->usegroup.url_action = actionUrl;
                        // The service restarts while the editor is open: its session is gone.
                        service.reset();
                        service = std::make_unique<svctest::PrivateService>(std::vector<std::string>{}, port);
                        ASSERT_TRUE(service->running());
                        QTest::mouseClick(e3->Button1, Qt::LeftButton);
                    },
                    e2);
                QTest::mouseClick(e2->Button1, Qt::LeftButton);
            },
            e);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    prompt::script::clear();
    EXPECT_EQ(new_help_article(nullptr, dm->access()), 0);
    ASSERT_TRUE(first.ran);
    ASSERT_TRUE(second && second->ran);
    ASSERT_TRUE(third && third->ran);

    // Two messages: the service's refusal, and the transport error. The ended session is
    // signed in again without a word.
    const QStringList texts = prompt::script::texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("无法保存文章: 标题不能为空"));
    EXPECT_FALSE(texts[1].isEmpty());
    ASSERT_EQ(reopened.size(), 2);
    EXPECT_EQ(reopened[0].title, "   ");
    EXPECT_EQ(reopened[1].title, title);
    for (const Seen& r : reopened) {
        EXPECT_EQ(r.category, "食谱制作");
        EXPECT_TRUE(r.content.contains(QStringLiteral("服务重启期间写的文章内容。"))) << r.content.toStdString();
    }
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT CONCAT(catalog, '|', content LIKE '%服务重启期间写的文章内容%') "
                                          "FROM help_article WHERE title = '%1';")
                               .arg(title)),
              "食谱制作|1");
}

TEST_F(ContentWindows, DoctorReviewPassRejectAndDetail)
{
    auto* w = open_doctor_review(nullptr, dm->access());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "保健医生审核");
    EXPECT_EQ(w->Label3->text(), "当前");
    EXPECT_EQ(w->ComboBox1->currentText(), "申请");
    ASSERT_EQ(w->grid->rowCount(), 6);
    // Newest application first.
    EXPECT_EQ(cellOf(w->grid, 0, 0), "16");
    EXPECT_TRUE(w->b_pass->isEnabled());

    // Pass, after the confirmation with its exact text.
    w->grid->selectRow(0);
    prompt::script::answerConfirm(true);
    QTest::mouseClick(w->b_pass, Qt::LeftButton);
    auto shown = prompt::script::shown();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[shown.size() - 2].text, "确认通过北京东城童心幼儿园 的变更保健医生  陈强 申请吗 ?");
    EXPECT_EQ(shown[shown.size() - 2].caption, "提示");
    EXPECT_EQ(shown.last().text, "审核通过");
    EXPECT_EQ(w->grid->rowCount(), 5);
    EXPECT_EQ(serviceValue("SELECT state FROM unit_doctor_apply WHERE id=16;"), "通过");
    const QString sdate = serviceValue("SELECT sdate FROM unit_doctor_apply WHERE id=16;");
    EXPECT_FALSE(sdate.isEmpty());
    EXPECT_FALSE(sdate.contains(':')) << sdate.toStdString();

    // Reject; a cancelled confirmation sends nothing.
    w->grid->selectRow(0);
    prompt::script::answerConfirm(false);
    QTest::mouseClick(w->b_nopass, Qt::LeftButton);
    EXPECT_EQ(serviceValue("SELECT state FROM unit_doctor_apply WHERE id=13;"), "申请");
    w->grid->selectRow(0);
    prompt::script::answerConfirm(true);
    QTest::mouseClick(w->b_nopass, Qt::LeftButton);
    shown = prompt::script::shown();
    EXPECT_EQ(shown[shown.size() - 2].text, "确认驳回南京玄武阳光幼儿园 变更保健医生  张洋磊 申请吗 ?");
    EXPECT_EQ(shown.last().text, "申请驳回");
    EXPECT_EQ(serviceValue("SELECT state FROM unit_doctor_apply WHERE id=13;"), "未通过");
    EXPECT_EQ(w->grid->rowCount(), 4);

    // The filter moves the buttons; a decided application is not reviewed again.
    w->ComboBox1->setCurrentIndex(1);
    EXPECT_FALSE(w->b_pass->isEnabled());
    EXPECT_FALSE(w->b_nopass->isEnabled());
    EXPECT_EQ(w->grid->rowCount(), 7);
    w->grid->selectRow(0);
    w->b_pass->setEnabled(true);
    prompt::script::clear();
    QTest::mouseClick(w->b_pass, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(), QStringList{"当前申请不符合审核条件"});
    w->ComboBox1->setCurrentIndex(0);
    EXPECT_TRUE(w->b_pass->isEnabled());

    // The detail window with the application's page (signed in, the id as the only query).
    w->grid->selectRow(0);
    QString id, unit, page, address;
    onModalWhen<Tfrm_doctor>(navigated<Tfrm_doctor>, [&](Tfrm_doctor* d) {
        id = d->c_id->text();
        unit = d->c_unitname->text();
        address = d->address();
        waitFor([&] { return pageText(d->host).contains(QStringLiteral("申请变更")); });
        page = pageText(d->host);
        d->close();
    });
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    EXPECT_EQ(id, cellOf(w->grid, 0, 0));
    EXPECT_EQ(unit, cellOf(w->grid, 0, 4));
    EXPECT_TRUE(address.endsWith("help_show.php?doctor_apply_id=" + id)) << address.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("原保健医生调离，申请变更。"))) << page.toStdString();
    w->close();
}
