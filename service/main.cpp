/*
 * Sets up and runs the service process. It reads configuration from the environment and the
 * arguments, then builds the logger and the shared context. It fills the front's route table from
 * each handler group and installs the error, exception and request-log hooks. It then serves until
 * SIGTERM or SIGINT stops the front. The exit status is 0 after help or a normal stop, 2 for bad
 * arguments or a refused start, and 1 when the address cannot be bound.
 */
#include "core/context.h"
#include "handlers/content_routes.h"
#include "http/front.h"

#include <QGuiApplication>
#include <csignal>
#include <cstdlib>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace {

// Set once the front exists so the signal handler can reach it; while null, a signal does nothing
// here.
svc::HttpFront* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->stop();
}

// Request-log fields must never carry tokens, passwords or statements: the action name only,
// cut short and limited to printable ASCII.
std::string loggedAction(const httplib::Request& req)
{
    if (!req.has_file("action"))
        return "-";
    std::string a = req.get_file_value("action").content.substr(0, 32);
    // With a signed char every byte from 0x80 up is negative and is replaced too, so only 0x21 to
    // 0x7E survive.
    for (char& c : a)
        if (c < 0x21 || c > 0x7E)
            c = '?';
    return a;
}

} // namespace

/** The reference service: HTTP endpoints under food_service/ over its own database. */
int main(int argc, char** argv)
{
    // A platform already set is kept; only an unset or empty one falls back to offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The report renderer needs a GUI application object (fonts); it never shows a window.
    QGuiApplication app(argc, argv);

    svc::ServiceConfig config;
    if (const char* pw = std::getenv("NA_SERVICE_DB_PASSWORD"); pw && *pw)
        config.dbPassword = pw;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for before parsing, so it answers even beside arguments that would not parse.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(svc::ServiceConfig::usage().c_str(), stdout);
            return 0;
        }
    std::string error;
    if (!config.parseArgs(args, error)) {
        std::fprintf(stderr, "food_service_server: %s\n%s", error.c_str(), svc::ServiceConfig::usage().c_str());
        return 2;
    }

    if (const std::string refusal = config.startRefusal(); !refusal.empty()) {
        std::fprintf(stderr, "food_service_server: %s\n", refusal.c_str());
        return 2;
    }

    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    // The log file rotates at 4 MiB, keeping up to three rotated files.
    if (!config.logFile.empty())
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(config.logFile, 4 * 1024 * 1024, 3));
    auto log = std::make_shared<spdlog::logger>("service", sinks.begin(), sinks.end());
    // Flushing at info level sends each request line to the sinks at once.
    log->flush_on(spdlog::level::info);
    log->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");

    svc::Db::initLibrary();
    svc::ServiceContext ctx(config);
    ctx.log = log;

    // The front reads every request itself (bounded in time and size) before a worker sees it.
    svc::HttpFront server(ctx);
    g_server = &server;
    svc::Routes& routes = server.routes();
    svc::registerTokenRoutes(routes, ctx);
    svc::registerHealthRoutes(routes, ctx);
    svc::registerTableRoutes(routes, ctx);
    svc::registerReportRoutes(routes, ctx);
    svc::registerCodeRoutes(routes, ctx);
    svc::ContentState content(ctx);
    svc::registerContentRoutes(routes, ctx, content);
    svc::registerNoticeActions(content.actions);
    svc::registerUploadRoutes(routes, ctx);
    svc::registerRechargeRoutes(routes, ctx);

    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A reply whose handler already wrote a body keeps it; only an empty error reply gets the
        // standard refusal.
        if (!res.body.empty())
            return;
        switch (res.status) {
        case 404:
            svc::refuse(res, 404, "NOT_FOUND", "unknown path");
            break;
        case 413:
            svc::refuse(res, 413, "TOO_LARGE", "request body too large");
            break;
        case 400:
            svc::refuse(res, 400, "BAD_REQUEST", "malformed request");
            break;
        default:
            svc::refuse(res, res.status, "HTTP", std::to_string(res.status));
            break;
        }
    });
    server.set_exception_handler([&log](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            log->error("handler exception: {}", e.what());
        } catch (...) {
            log->error("handler exception");
        }
        // The exception text goes only to the log; the client always gets the same generic 500.
        svc::refuse(res, 500, "INTERNAL", "internal error");
    });
    server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        const svc::RequestScope* scope = svc::RequestScope::current();
        // Without a current request scope the duration is logged as 0.
        const double ms =
            scope ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scope->began()).count()
                  : 0.0;
        log->info("{} {} action={} status={} {:.1f}ms from {}", req.method, req.path, loggedAction(req), res.status, ms,
                  req.remote_addr);
    });

    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    if (!server.bindTo(config.listenAddress, config.port)) {
        log->error("cannot listen on {}:{}", config.listenAddress, config.port);
        return 1;
    }
    log->info("food_service listening on {}:{} (database {}:{}/{}, test hooks {})", config.listenAddress, config.port,
              config.dbHost, config.dbPort, config.dbName, config.testHooks ? "on" : "off");
    server.run();
    // Runs only after run() has returned, once the front has closed its connections and ended its
    // workers.
    content.stop();
    log->info("food_service stopped");
    return 0;
}
