// libFuzzer target over the service's statement checker: parser and generator.
// Properties: no crash (the sanitizers watch memory and undefined behaviour), time linear in
// the input (a bound per byte), and re-parsing the generated text gives the same tree.
#include "guard_check.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

const svc::SchemaMap* g_schema = nullptr;

double cpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* path = std::getenv("NA_SCHEMA_FILE");
    static const svc::SchemaMap schema = svctest::schemaFromFile(path ? path : "db/service/10_schema.sql");
    if (schema.empty()) {
        std::fprintf(stderr, "no tables read; set NA_SCHEMA_FILE to db/service/10_schema.sql\n");
        std::abort();
    }
    g_schema = &schema;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const double start = cpuMicros();
    const std::string broken = svctest::checkProperties(*g_schema, input);
    const double us = cpuMicros() - start;
    if (!broken.empty()) {
        std::fprintf(stderr, "property broken: %s\n", broken.c_str());
        std::abort();
    }
    // Linear time: a generous constant plus a cost per byte (sanitizers included), measured in
    // this thread's processor time so that a busy machine does not count. A checker that
    // rescans the input per bracket or per token exceeds it by orders of magnitude.
    const double bound = 100000.0 + 50.0 * double(size);
    if (us > bound) {
        std::fprintf(stderr, "too slow: %zu bytes took %.0f us (bound %.0f us)\n", size, us, bound);
        std::abort();
    }
    return 0;
}
