#!/usr/bin/env bash
# Builds a libFuzzer target with clang (address and undefined-behaviour sanitizers, leak
# detection) and runs it.
#
#   scripts/fuzz.sh <target> <seconds>      e.g. scripts/fuzz.sh sql_guard 600
#
# Targets: sql_guard (the service's statement checker: parser and generator, seeded with the
# statements of tests/service/hostile_corpus.txt and the client's own statements), http_parts
# (the request parts the service reads itself: request heads, chunked bodies, multipart forms,
# the uploads' JSON rows and numbers, image sizes; seeded with requests as the client sends
# them), and every
# tests/fuzz/<target>_fuzz.cpp, built by CMake (NA_FUZZ) as build-fuzz/bin/fuzz_<target> and
# seeded from tests/fuzz/corpus/<target>/: extract_tag, json_rows (the food-row reader),
# pinyin (pinyin_initials), biff8 (the .xls workbook reader).
# Build output and the growing corpus live in build-fuzz/ (ignored by git); findings are
# written there as crash-*/timeout-* files and end the run with a non-zero status.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-}"
seconds="${2:-60}"
out="$root/build-fuzz/$target"
case "$target" in
  sql_guard)
    sources=("$root/fuzz/sql_guard_fuzz.cpp" "$root/tests/service/guard_check.cpp" "$root/service/core/sql_guard.cpp"
             "$root/service/parts/upload_rows.cpp")
    includes=(-I"$root/service" -I"$root/tests/service")
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    bin="$out/${target}_fuzz"
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      "${includes[@]}" "${sources[@]}" -o "$bin"
    ;;
  http_parts)
    sources=("$root/fuzz/http_parts_fuzz.cpp" "$root"/service/parts/*.cpp)
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    bin="$out/${target}_fuzz"
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      -I"$root/service" "${sources[@]}" -o "$bin"
    # Seeds: the first byte picks the reader (0 head, 1 chunked body, 2 form, 3 rows, 4 number, 5 image).
    python3 - "$out/seeds" <<'PY'
import os, sys, struct
dest = sys.argv[1]
form = (b"--b0undary\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n123456\r\n"
        b"--b0undary\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
        b"Content-Type: image/png\r\n\r\n\x89PNG\r\n--b0undary--\r\n")
seeds = {
    "head-post": b"\0POST /food_service/tbljson.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: gbk\r\n"
                 b"Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: 120\r\n\r\n",
    "head-range": b"\0GET /food_service/upload/files/x.png HTTP/1.1\r\nRange: bytes=0-10, 20-, -5\r\n"
                  b"Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n",
    "chunked": b"\1\x07" + b"5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
    "form": b"\2b0undary\n" + form,
    "rows": b"\3" + '[{"FOODID":"101001","FOODNAME":"粳米\\u6807","ENERGY":346.5,"x":null},{"price":"12.50","area":"南京"}]'.encode(),
    "number": b"\4-123.456e-7",
    "png": b"\5\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + struct.pack(">II", 30000, 30000) + b"\x08\x06\0\0\0",
    "gif": b"\5GIF89a\x01\0\x01\0\x80\0\0" + b"\0" * 12 + b"\x2c\0\0\0\0\x30\x75\x30\x75\0\x02\x01\0\0\x3b",
    "jpeg": b"\5\xff\xd8\xff\xe0\0\x04\0\0\xff\xc0\0\x0b\x08\x4e\x20\x03\xe8\x01\x01\x11\0\xff\xda",
    "webp": b"\5RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f\xff\xff\xff\xff",
}
for name, data in seeds.items():
    open(os.path.join(dest, name), "wb").write(data)
print("seeds: %d" % len(seeds))
PY
    ;;
  *)
    if [ -z "$target" ] || [ ! -f "$root/tests/fuzz/${target}_fuzz.cpp" ]; then
      echo "usage: fuzz.sh <target> <seconds>; targets: sql_guard http_parts $(cd "$root/tests/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz.cpp$//' | tr '\n' ' ')" >&2
      exit 2
    fi
    # The project's libraries built with clang and the fuzzer's coverage into build-fuzz/.
    if [ ! -f "$root/build-fuzz/build.ninja" ]; then
      CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DNA_FUZZ=ON -DNA_WERROR=OFF >/dev/null
    fi
    cmake --build "$root/build-fuzz" --target "fuzz_$target"
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    bin="$root/build-fuzz/bin/fuzz_$target"
    if [ -d "$root/tests/fuzz/corpus/$target" ]; then cp "$root/tests/fuzz/corpus/$target/"* "$out/seeds/"; fi
    ;;
esac
if [ "$target" = sql_guard ]; then
  # Seeds: every statement or condition of the hostile corpus (placeholders expanded), plus
  # statements of the forms the client builds.
  python3 - "$root/tests/service/hostile_corpus.txt" "$out/seeds" <<'PY'
import sys, os
corpus, dest = sys.argv[1], sys.argv[2]
rep = {"{NL}": "\n", "{CR}": "\r", "{TAB}": "\t", "{NUL}": "\0", "{EMPTY}": ""}
n = 0
for line in open(corpus, encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    parts = line.split("|", 2)
    if len(parts) < 3 or parts[0] == "token":
        continue
    text = parts[2]
    for k, v in rep.items():
        text = text.replace(k, v)
    data = text.encode("utf-8", "surrogateescape").replace("{BAD}".encode(), b"\xff\xfe")
    open(os.path.join(dest, "hostile-%04d" % n), "wb").write(data)
    n += 1
client = [
    " select id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,manager_tel,doctor,doctor_tel  FROM  school where 1=1  and   ent_type = '企业'    order by id ASC ",
    " select id,unitname FROM  school where 1=1  and   unitname like '%O\\'Neil\\\\%'    order by id DESC ",
    "select area from supply_price group by area",
    " insert into school_log (uid,uname,sdate,action,val,person) values (5,'x','2024-01-01 10:00:00','充值','12.5','admin')",
    " update school set unitname='x',unitaddr='y' where 1=1  and id=5",
    " delete from school where 1=1  and id = 5",
    "delete from code_area where city_id=320100",
    "update school set points='150.5' where id='3' and points='100'",
    "select * from school where (state = 'a' or not state <> 'b') and id in (1,2) and points between 1 and 2 and regdate is not null order by id desc limit 5, 10",
    "insert into code_area (area_name, city_id) values ('a', 1), ('b', NULL)",
]
for i, s in enumerate(client):
    open(os.path.join(dest, "client-%02d" % i), "wb").write(s.encode())
print("seeds: %d hostile, %d client" % (n, len(client)))
PY
  export NA_SCHEMA_FILE="$root/db/service/10_schema.sql"
fi

cd "$out/findings"
start=$(date +%s)
set +e
dict=()
if [ -f "$root/fuzz/$target.dict" ]; then dict=(-dict="$root/fuzz/$target.dict"); fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
"$bin" "$out/corpus" "$out/seeds" "${dict[@]}" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 2>&1 | tee "$out/last-run.log" | grep -E '^#[0-9]+.*(pulse|DONE|NEW)|ERROR|property|too slow|stat::' | tail -40
rc=${PIPESTATUS[0]}
set -e
echo "fuzz.sh: $target ran $(( $(date +%s) - start )) s, exit status $rc; log $out/last-run.log"
exit "$rc"
