#!/usr/bin/env python3
"""Pages through the balancer with 1, 2 and 3 service instances, beside one instance without
the balancer, and the cost of the database-backed token check, against a running cluster
(scripts/cluster.sh up; scripts/cluster-bench.sh runs it all).

Four clients with kept-alive connections each ask for pages of the school table (20 rows, a
page chosen in turn among the first ten) for a fixed time; printed: pages a second, p50 and p99
of the answer time, and the machine's load average. The token check: the same cheap signed
request (a select of one row by key) interleaved against an instance keeping its seeds in the
database and one keeping them in memory, both on the same node; the difference of the p50s is
the check's cost.
"""
import argparse
import http.client
import os
import statistics
import threading
import time
import uuid


def multipart(fields):
    boundary = "----bench" + uuid.uuid4().hex
    out = []
    for name, value in fields:
        out.append("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, name, value))
    out.append("--%s--\r\n" % boundary)
    return "".join(out).encode("utf-8"), "multipart/form-data; boundary=" + boundary


class Conn:
    """One kept-alive connection, opened again when the server closed it."""

    def __init__(self, port):
        self.port = port
        self.c = None

    def request(self, method, path, body=None, headers=None):
        for attempt in range(2):
            if self.c is None:
                self.c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.c.request(method, path, body=body, headers=headers or {})
                r = self.c.getresponse()
                data = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.c.close()
                    self.c = None
                return r.status, data
            except (OSError, http.client.HTTPException):
                self.c.close()
                self.c = None
                if attempt:
                    raise
        raise RuntimeError("unreachable")


def token(conn, offset):
    status, body = conn.request("GET", "/food_service/gettoken.php")
    return str(int(body) + offset)


def pages(port, offset, seconds, clients=4):
    times = []
    errors = [0]
    lock = threading.Lock()
    end = time.monotonic() + seconds

    def worker(k):
        conn = Conn(port)
        tok = token(conn, offset)
        n = k
        mine = []
        while time.monotonic() < end:
            n += 1
            body, ctype = multipart([("token", tok), ("action", "select"),
                                     ("sql", "select id, unitname, city, area, points from school order by id"),
                                     ("pageno", str(1 + n % 10)), ("pagenums", "20")])
            t0 = time.perf_counter()
            try:
                status, data = conn.request("POST", "/food_service/tbljson.php", body, {"Content-Type": ctype})
                ok = status == 200
            except (OSError, http.client.HTTPException):
                ok = False
            if ok:
                mine.append(time.perf_counter() - t0)
            else:
                with lock:
                    errors[0] += 1
        with lock:
            times.extend(mine)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(clients)]
    began = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - began
    times.sort()
    return {"pages_per_s": len(times) / wall, "p50_ms": 1000 * times[len(times) // 2],
            "p99_ms": 1000 * times[int(len(times) * 0.99)], "errors": errors[0], "pages": len(times)}


def token_check(shared_port, memory_port, offset, rounds):
    conns = {p: Conn(p) for p in (shared_port, memory_port)}
    toks = {p: token(c, offset) for p, c in conns.items()}
    times = {p: [] for p in conns}
    for i in range(rounds):
        for p in ((shared_port, memory_port) if i % 2 == 0 else (memory_port, shared_port)):
            body, ctype = multipart([("token", toks[p]), ("action", "simpleselect"),
                                     ("sql", "select id from school where id = 61")])
            t0 = time.perf_counter()
            status, _ = conns[p].request("POST", "/food_service/tbljson.php", body, {"Content-Type": ctype})
            if status == 200:
                times[p].append(time.perf_counter() - t0)
    med = {p: 1000 * statistics.median(v) for p, v in times.items()}
    return med[shared_port], med[memory_port]


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--offset", type=int, required=True)
    p.add_argument("--lb", type=int, required=True)
    p.add_argument("--svc", required=True, help="ports of the instances, comma-separated")
    p.add_argument("--memory-port", type=int, required=True, help="an instance keeping its seeds in memory")
    p.add_argument("--step", required=True, help="lb3, lb2, lb1, direct or token")
    p.add_argument("--seconds", type=float, default=float(os.environ.get("NA_CLUSTER_BENCH_SECONDS", 10)))
    a = p.parse_args()
    svc = [int(x) for x in a.svc.split(",")]
    if a.step == "token":
        shared, memory = token_check(svc[0], a.memory_port, a.offset, 2000)
        print("token check: p50 %.3f ms with seeds in the database, %.3f ms in memory: %.3f ms added "
              "(load %s)" % (shared, memory, shared - memory, load()), flush=True)
        return
    port = svc[0] if a.step == "direct" else a.lb
    r = pages(port, a.offset, a.seconds)
    label = {"lb3": "balancer, 3 instances", "lb2": "balancer, 2 instances", "lb1": "balancer, 1 instance",
             "direct": "1 instance, no balancer"}[a.step]
    print("%-24s %7.1f pages/s  p50 %6.2f ms  p99 %6.2f ms  (%d pages, %d errors, load %s)"
          % (label, r["pages_per_s"], r["p50_ms"], r["p99_ms"], r["pages"], r["errors"], load()), flush=True)


if __name__ == "__main__":
    main()
