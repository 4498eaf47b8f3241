#!/usr/bin/env python3
"""The cluster's proof, against a running cluster (scripts/cluster.sh up):

1. shared state: a token from one instance is accepted by the others; an editor session opened
   through one instance saves an article through another; an image uploaded through one is shown
   through a third; ids of rows added through each instance are the rows' own;
2. a killed service instance: four clients page and write through the balancer while one
   instance is killed with SIGKILL and started again; every request that starts after the
   balancer marked it down succeeds, and every acknowledged write is there;
3. a killed database node under money: concurrent recharges of the same accounts through all
   instances while one node is killed with SIGKILL and rejoins; per account the balance moved by
   exactly the recharges the clients were told succeeded, which equal its log lines, and the
   nodes' table checksums are equal.

Only loopback addresses. Every wait is a wait until a condition holds, with generous bounds.
Exit status 0 when every check holds; the last line says "N passed, N failed".
"""
import argparse
import http.client
import json
import os
import random
import subprocess
import sys
import threading
import time
import uuid

HOST = "127.0.0.1"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = os.path.join(ROOT, "scripts", "cluster.sh")

results = []


def check(name, ok, detail=""):
    results.append((name, ok))
    print(("PASS " if ok else "FAIL ") + name + (": " + detail if detail else ""), flush=True)
    return ok


# ---------------------------------------------------------------- HTTP

def multipart(fields):
    boundary = "----proof" + uuid.uuid4().hex
    out = bytearray()
    for name, value in fields:
        if isinstance(value, str):
            value = value.encode("utf-8")
        filename = b""
        if name == "image":
            filename = b'; filename="a.png"'
        out += b"--" + boundary.encode() + b"\r\n"
        out += b'Content-Disposition: form-data; name="' + name.encode() + b'"' + filename + b"\r\n\r\n"
        out += value + b"\r\n"
    out += b"--" + boundary.encode() + b"--\r\n"
    return bytes(out), "multipart/form-data; boundary=" + boundary


class Reply:
    def __init__(self, status, body, headers):
        self.status, self.body, self.headers = status, body, headers

    def text(self, encoding="utf-8"):
        return self.body.decode(encoding, "replace")


def request(port, method, path, fields=None, headers=None, timeout=30):
    """One request on a fresh connection; raises OSError / HTTPException on transport errors."""
    conn = http.client.HTTPConnection(HOST, port, timeout=timeout)
    try:
        h = dict(headers or {})
        body = None
        if fields is not None:
            body, ctype = multipart(fields)
            h["Content-Type"] = ctype
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        return Reply(r.status, r.read(), r.getheaders())
    finally:
        conn.close()


def tag(text, name):
    a, b = text.find("<" + name + ">"), text.find("</" + name + ">")
    return text[a + len(name) + 2:b] if a >= 0 and b > a else None


class Client:
    """A client of one address (an instance or the balancer) with the deployment's offset."""

    def __init__(self, port, offset):
        self.port, self.offset = port, offset

    def token(self):
        r = request(self.port, "GET", "/food_service/gettoken.php")
        if r.status != 200:
            raise RuntimeError("gettoken %d %s" % (r.status, r.text()[:80]))
        return str(int(r.text()) + self.offset)

    def table(self, action, sql, token=None, **extra):
        fields = [("token", token or self.token()), ("action", action), ("sql", sql)]
        fields += [(k, str(v)) for k, v in extra.items()]
        return request(self.port, "POST", "/food_service/tbljson.php", fields)


def sql(node, statement, database="food_service"):
    out = subprocess.run(["bash", CLUSTER, "sql", "db%d" % node, database], input=statement, capture_output=True,
                         text=True, timeout=120)
    if out.returncode != 0:
        raise RuntimeError("sql on db%d: %s" % (node, out.stderr.strip()))
    return [line.split("\t") for line in out.stdout.strip().split("\n")[1:] if line]


def cluster(*args):
    subprocess.run(["bash", CLUSTER] + list(args), check=True, timeout=600)


def balancer_status(stats_port, server):
    try:
        r = request(stats_port, "GET", "/;csv", timeout=3)
    except OSError:
        return "?"
    for line in r.text().splitlines():
        cols = line.split(",")
        if len(cols) > 17 and cols[0] == "food_service" and cols[1] == server:
            return cols[17]
    return "?"


def wait_until(what, cond, bound):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.05)
    print("timed out waiting for " + what, flush=True)
    return False


# ---------------------------------------------------------------- 1. shared state

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def login(port, offset, unit="1"):
    r = request(port, "POST", "/food_service/admin/login.php",
                [("token", Client(port, offset).token()), ("unitid", unit)])
    cookies = {}
    for k, v in r.headers:
        if k.lower() == "set-cookie":
            pair = v.split(";")[0]
            cookies[pair.split("=")[0]] = pair.split("=", 1)[1]
    return r, cookies


def shared_state(args):
    a, b, c = (Client(p, args.offset) for p in args.svc)
    tok = a.token()
    ok = all(x.table("simpleselect", "select id from school where id = 61", token=tok).status == 200 for x in (b, c))
    check("a token from instance A is accepted by B and C", ok)

    r, cookies = login(a.port, args.offset)
    cookie = {"Cookie": "FSSESSID=%s; FSCSRF=%s" % (cookies.get("FSSESSID", ""), cookies.get("FSCSRF", ""))}
    up = request(a.port, "POST", "/food_service/edit/upload.php", [("image", PNG)],
                 dict(cookie, **{"X-CSRF-Token": cookies.get("FSCSRF", "")}))
    url = json.loads(up.text()).get("url", "") if up.status == 200 else ""
    shown = request(c.port, "GET", url) if url else None
    check("an image uploaded through A is shown through C", bool(shown and shown.status == 200 and shown.body == PNG),
          "upload %d %s" % (up.status, up.text()[:80]))

    title = "集群校验 " + uuid.uuid4().hex[:8]
    content = '<p>集群</p><p><img src="%s"></p>' % url
    saved = request(b.port, "POST", "/food_service/school/action.php",
                    [("action", "devlop_help_artile"), ("title", title.encode("gbk")),
                     ("content", content.encode("gbk")), ("catlog", "集群".encode("gbk"))], cookie)
    text = saved.text("gbk")
    article = tag(text, "id")
    ok = tag(text, "code") == "0" and article
    page = request(c.port, "GET", "/food_service/help_show.php?help_id=%s" % article) if ok else None
    kept = ""
    if page and page.status == 200:
        at = page.text().find("/food_service/upload/files/")
        kept = page.text()[at:at + len("/food_service/upload/files/") + 36] if at >= 0 else ""
    image = request(a.port, "GET", kept) if kept else None
    check("an editor session opened through A saves an article through B; its image is kept and shown through C and A",
          bool(ok and image and image.status == 200 and image.body == PNG), text[:120])

    ids = []
    for x in (a, b, c):
        name = "集群-" + uuid.uuid4().hex[:10]
        r = x.table("add", "insert into code_city ( city_name) values ( '%s')" % name)
        ids.append((r.text(), name))
    good = True
    for reply, name in ids:
        if not reply.startswith("OK_ID"):
            good = False
            continue
        back = c.table("simpleselect", "select city_name from code_city where city_id = %s" % reply[5:])
        good = good and back.status == 200 and json.loads(back.text()) == [{"city_name": name}]
    check("the id each instance answers for an added row (auto-increment per node) is that row's",
          good and len({r for r, _ in ids}) == 3, str([r for r, _ in ids]))


# ---------------------------------------------------------------- 2. a killed instance

def killed_instance(args):
    lb = Client(args.lb, args.offset)
    stop = threading.Event()
    lock = threading.Lock()
    log = []            # (start, end, ok, kind, detail)
    acked = []          # (id, name) of acknowledged adds

    def worker(k):
        n = 0
        tok = None
        while not stop.is_set():
            n += 1
            start = time.monotonic()
            kind = "write" if n % 4 == 0 else "page"
            try:
                if tok is None:
                    tok = lb.token()
                if kind == "page":
                    r = lb.table("select", "select id, unitname from school order by id", token=tok,
                                 pageno=1 + n % 5, pagenums=20)
                    ok = r.status == 200 and r.text().startswith("[")
                else:
                    name = "kill-%d-%d-%s" % (k, n, uuid.uuid4().hex[:6])
                    r = lb.table("add", "insert into code_city ( city_name) values ( '%s')" % name, token=tok)
                    ok = r.status == 200 and r.text().startswith("OK_ID")
                    if ok:
                        with lock:
                            acked.append((r.text()[5:], name))
                detail = "%d %s" % (r.status, r.text()[:60])
            except (OSError, http.client.HTTPException, RuntimeError, ValueError) as e:
                ok, detail = False, "transport: %s" % e
            with lock:
                log.append((start, time.monotonic(), ok, kind, detail))

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    time.sleep(3)
    killed_at = time.monotonic()
    cluster("kill", "svc2")
    down = wait_until("the balancer to mark svc2 down", lambda: balancer_status(args.stats, "svc2").startswith("DOWN"),
                      30)
    down_at = time.monotonic()
    time.sleep(3)
    cluster("start", "svc2")
    cluster("wait-up", "svc2")
    time.sleep(3)
    stop.set()
    for t in threads:
        t.join()

    after_down = [e for e in log if e[0] >= down_at]
    failed_after = [e for e in after_down if not e[2]]
    in_flight = [e for e in log if not e[2] and e[0] < down_at]
    print("  killed instance: %d requests (%d writes acknowledged); %d failed in flight before the balancer marked "
          "it down %.2f s after the kill; %d requests after that, %d failed"
          % (len(log), len(acked), len(in_flight), down_at - killed_at, len(after_down), len(failed_after)),
          flush=True)
    for e in failed_after[:5]:
        print("    failed after down: " + e[4], flush=True)
    check("the balancer marks a killed instance down within 2 s", down and down_at - killed_at <= 2.0,
          "%.2f s" % (down_at - killed_at))
    check("every request after the instance is marked down succeeds", down and not failed_after and after_down)
    missing = []
    for node in (1, 2, 3):
        have = {row[0] for row in sql(node, "SELECT city_id FROM code_city WHERE city_name LIKE 'kill-%'")}
        missing += [(node, i) for i, _ in acked if i not in have]
    check("no acknowledged write is missing on any node", not missing and len(acked) > 0,
          "%d acknowledged, %d missing" % (len(acked), len(missing)))


# ---------------------------------------------------------------- 3. a killed node under money

def killed_node(args):
    lb = Client(args.lb, args.offset)
    accounts = [row[0] for row in sql(1, "SELECT id FROM school WHERE ent_type='个人' ORDER BY id LIMIT 4")]
    start = {row[0]: row[1] for row in sql(1, "SELECT id, points FROM school WHERE id IN (%s)" % ",".join(accounts))}
    run = "proof" + uuid.uuid4().hex[:12]
    stop = threading.Event()
    lock = threading.Lock()
    counts = {"tried": 0, "acknowledged": 0, "refused": 0, "failed in flight": 0, "settled after failing": 0,
              "unsettled": 0}
    acked = {a: 0 for a in accounts}  # hundredths

    def send(tok, rid, account, cents):
        fields = [("token", tok), ("action", "recharge"), ("request_id", rid), ("id", account),
                  ("amount", "%d.%02d" % (cents // 100, cents % 100)), ("sdate", "2026/12/14 10:00:00"),
                  ("person", "集群校验")]
        r = request(args.lb, "POST", "/food_service/admin/recharge.php", fields, timeout=30)
        code = tag(r.text(), "code") if r.status == 200 else None
        if r.status == 403:
            return "token"
        return code

    def worker(k):
        rnd = random.Random(k)
        tok = None
        n = 0
        while not stop.is_set():
            n += 1
            account = rnd.choice(accounts)
            cents = rnd.randint(1, 999)
            rid = "%s-%d-%d" % (run, k, n)
            with lock:
                counts["tried"] += 1
            failed = False
            outcome = None
            for attempt in range(200):
                try:
                    if tok is None:
                        tok = lb.token()
                    code = send(tok, rid, account, cents)
                except (OSError, http.client.HTTPException, RuntimeError, ValueError):
                    code = None
                if code == "token":
                    tok = None
                    continue
                if code in ("0", "5"):
                    outcome = "acknowledged"
                elif code in ("1", "2", "3", "6"):
                    outcome = "refused"
                if outcome:
                    break
                # No reply, or a reply that says the outcome is unknown: the same request again.
                failed = True
                time.sleep(0.2)
            with lock:
                if failed:
                    counts["failed in flight"] += 1
                    if outcome:
                        counts["settled after failing"] += 1
                if outcome is None:
                    counts["unsettled"] += 1
                else:
                    counts[outcome] += 1
                if outcome == "acknowledged":
                    acked[account] += cents

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    time.sleep(4)
    cluster("kill", "db2")
    # The instance on the killed node is taken out of the rotation by its failing health check.
    wait_until("the balancer to mark svc2 down", lambda: balancer_status(args.stats, "svc2").startswith("DOWN"), 60)
    time.sleep(4)
    cluster("start", "db2")
    cluster("wait-up", "svc2")
    time.sleep(4)
    stop.set()
    for t in threads:
        t.join()
    print("  recharges: " + ", ".join("%s %d" % kv for kv in counts.items()), flush=True)

    # Every node has applied everything before it is compared.
    def settled():
        seqnos = set()
        for node in (1, 2, 3):
            seqnos.add(sql(node, "SHOW GLOBAL STATUS LIKE 'wsrep_last_committed'")[0][1])
        return len(seqnos) == 1
    wait_until("the nodes to apply every write set", settled, 120)

    good = counts["unsettled"] == 0 and counts["acknowledged"] > 0
    for a in accounts:
        now = sql(1, "SELECT points FROM school WHERE id = %s" % a)[0][0]
        logged = sql(1, "SELECT COALESCE(SUM(ROUND(val * 100)), 0) FROM school_log WHERE uid = %s AND request_id LIKE '%s-%%'"
                     % (a, run))[0][0]
        moved = round((float(now) - float(start[a])) * 100)
        line = "  account %s: balance %s -> %s, moved %d, acknowledged %d, log lines %s (hundredths)" % (
            a, start[a], now, moved, acked[a], logged)
        print(line, flush=True)
        good = good and moved == acked[a] == int(float(logged))
    check("per account: balance change = acknowledged recharges = its log lines", good)
    sums = []
    for node in (1, 2, 3):
        rows = sql(node, "CHECKSUM TABLE school, school_log, code_city, help_article")
        sums.append(tuple(r[1] for r in rows))
    check("the three nodes' table checksums are equal", len(set(sums)) == 1, str(sums[0]))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--offset", type=int, required=True)
    p.add_argument("--lb", type=int, default=int(os.environ.get("NA_CLUSTER_LB_PORT", 18140)))
    p.add_argument("--stats", type=int, default=int(os.environ.get("NA_CLUSTER_LB_STATS_PORT", 18149)))
    p.add_argument("--svc", type=lambda s: [int(x) for x in s.split(",")],
                   default=[int(os.environ.get("NA_CLUSTER_SVC%d" % i, 18140 + i)) for i in (1, 2, 3)])
    p.add_argument("--only", default="")
    args = p.parse_args()
    for name, step in (("shared", shared_state), ("instance", killed_instance), ("node", killed_node)):
        if args.only and name not in args.only.split(","):
            continue
        print("== " + name, flush=True)
        try:
            step(args)
        except Exception as e:  # a step that breaks is a failed check, the others still run
            check(name + " ran to its end", False, repr(e))
    failed = sum(1 for _, ok in results if not ok)
    print("cluster-proof: %d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
