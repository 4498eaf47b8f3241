// The program from its start to the login window ("用户登录") in a private X server, and its
// memory once it waits there: resident set (VmRSS), proportional set (Pss) and what takes it,
// by mapping. Beside it, in the same run, a bare Qt process (this benchmark started with
// --bare-window) that opens one dialog: the floor of any Qt window program on this machine.
// Uses the test database and the test service.
//
//   bench_program_start [runs=10]
#include "bench_util.h"
#include "test_ports.h"
#include "x_display.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double p50 = 0, max = 0;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Figures{} : Figures{v[v.size() / 2], v.back()};
}

/// A kB figure of /proc/<pid>/<file> ("VmRSS:   123 kB"), in MB.
double procMb(qint64 pid, const char* file, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024 : 0;
}

/// Resident kB by what is mapped (a library's file name, "[heap]", "anonymous"), largest first.
QList<QPair<double, QString>> residentByMapping(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    QMap<QString, double> kb;
    if (f.open(QIODevice::ReadOnly)) {
        QString name;
        const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(raw);
            if (header.match(l).hasMatch()) {
                const QStringList parts = l.split(u' ', Qt::SkipEmptyParts);
                name = parts.size() >= 6 ? parts.mid(5).join(u' ').section(u'/', -1) : QStringLiteral("anonymous");
            } else if (l.startsWith(QLatin1String("Rss:"))) {
                kb[name] += l.section(u':', 1).trimmed().section(u' ', 0, 0).toDouble();
            }
        }
    }
    QList<QPair<double, QString>> out;
    for (auto it = kb.cbegin(); it != kb.cend(); ++it)
        out.append({it.value(), it.key()});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
}

struct Run
{
    double startMs = 0, rssMb = 0, pssMb = 0;
    QList<QPair<double, QString>> mappings;
};

/// Starts the program, waits for its window, lets it idle, measures, closes it.
bool runOnce(const QString& program, const QStringList& args, const QString& workDir, const QString& title, Run& out)
{
    xdisplay::XServer x;
    if (x.display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    xdisplay::XClient client(x.display);
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(workDir);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    app.start(program, args);
    xcb_window_t window = 0;
    const bool appeared = xdisplay::waitFor(
        [&] {
            window = client.find(title);
            return window != 0 || app.state() == QProcess::NotRunning;
        },
        30000);
    out.startMs = double(t.nsecsElapsed()) / 1e6;
    if (!appeared || !window) {
        std::fprintf(stderr, "no window titled %s\n", qPrintable(title));
        app.kill();
        app.waitForFinished();
        return false;
    }
    // Idle at the window: what it holds once start-up is over.
    QThread::msleep(2000);
    out.rssMb = procMb(app.processId(), "status", "VmRSS");
    out.pssMb = procMb(app.processId(), "smaps_rollup", "Pss");
    out.mappings = residentByMapping(app.processId());
    client.close(window);
    if (!app.waitForFinished(20000)) {
        app.kill();
        app.waitForFinished();
    }
    return true;
}

int bareWindow(int argc, char** argv)
{
    QApplication a(argc, argv);
    QDialog d;
    d.setWindowTitle(QStringLiteral("bare"));
    d.resize(300, 200);
    d.show();
    return a.exec();
}

void report(const char* what, const std::vector<Run>& runs, int mappings)
{
    std::vector<double> start, rss, pss;
    for (const Run& r : runs) {
        start.push_back(r.startMs);
        rss.push_back(r.rssMb);
        pss.push_back(r.pssMb);
    }
    const Figures s = figures(start), m = figures(rss), p = figures(pss);
    std::printf("%-44s start to window p50 %6.0f ms  max %6.0f ms;  idle VmRSS p50 %6.1f MB  max %6.1f MB;  "
                "Pss p50 %6.1f MB\n",
                what, s.p50, s.max, m.p50, m.max, p.p50);
    if (mappings > 0 && !runs.empty()) {
        std::printf("  resident by mapping (last run):");
        for (int i = 0; i < std::min(mappings, int(runs.back().mappings.size())); ++i)
            std::printf("%s %s %.1f MB", i ? "," : "", qPrintable(runs.back().mappings[i].second),
                        runs.back().mappings[i].first / 1024);
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // The program directory holds config.ini, app.log and temp/: a copy keeps them out of the
    // build folder. The settings file of this run names the test database.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("nutrition_admin"));
    if (!QFile::copy(QStringLiteral(NA_PROGRAM_FILE), program)) {
        std::fprintf(stderr, "cannot copy the program\n");
        return 1;
    }
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(QStringLiteral("[host]\nhost=http://127.0.0.1:%1/\n").arg(testports::servicePort()).toUtf8());
    ini.close();

    std::printf("%d runs each, alternating; load %s\n", runs, bench::loadAverage().c_str());
    std::vector<Run> programRuns, bareRuns;
    for (int i = 0; i < runs; ++i) {
        Run r;
        if (!runOnce(program, {}, dir.path(), QStringLiteral("用户登录"), r))
            return 1;
        programRuns.push_back(r);
        if (!runOnce(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, dir.path(),
                     QStringLiteral("bare"), r))
            return 1;
        bareRuns.push_back(r);
    }
    report("program, to the login window", programRuns, 12);
    report("bare Qt process, one dialog", bareRuns, 6);
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    return 0;
}
