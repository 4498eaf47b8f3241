#include "platform/settings.h"
#include "test_ports.h"
#include "testenv.h"

#include "qt_print.h"
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

// The ports of the test instances belong to the run, not to the build folder: a test started
// by CTest with NA_TEST_DB_PORT and NA_TEST_SERVICE_PORT in its environment reads the settings
// file of those ports, whatever ports the folder was configured with.

namespace {

constexpr int kProbeDbPort = 54321;
constexpr int kProbeServicePort = 54322;

TEST(RunPorts, CTestRunsFollowThePortsOfTheirEnvironment)
{
    if (qEnvironmentVariableIsSet("NA_PROBE_DB_PORT"))
        GTEST_SKIP() << "the probe's own run";
    QProcess ctest;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NA_TEST_DB_PORT"), QString::number(kProbeDbPort));
    env.insert(QStringLiteral("NA_TEST_SERVICE_PORT"), QString::number(kProbeServicePort));
    env.insert(QStringLiteral("NA_PROBE_DB_PORT"), QString::number(kProbeDbPort));
    env.insert(QStringLiteral("NA_PROBE_SERVICE_PORT"), QString::number(kProbeServicePort));
    env.remove(QStringLiteral("NUTRI_SETTINGS"));
    ctest.setProcessEnvironment(env);
    ctest.setProcessChannelMode(QProcess::MergedChannels);
    ctest.start(QStringLiteral(NA_CTEST_COMMAND),
                {QStringLiteral("--test-dir"), QStringLiteral(NA_BUILD_DIR), QStringLiteral("-R"),
                 QStringLiteral("^test_ports_probe$"), QStringLiteral("--output-on-failure")});
    ASSERT_TRUE(ctest.waitForFinished(120000));
    const QString out = QString::fromUtf8(ctest.readAll());
    EXPECT_EQ(ctest.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("1 tests passed")) || out.contains(QStringLiteral("100% tests passed")))
        << out.toStdString();
}

TEST(RunPortsProbe, SettingsOfTheRunNameThePortsOfItsEnvironment)
{
    if (!qEnvironmentVariableIsSet("NA_PROBE_DB_PORT"))
        GTEST_SKIP() << "runs inside RunPorts.CTestRunsFollowThePortsOfTheirEnvironment";
    const int db = qEnvironmentVariableIntValue("NA_PROBE_DB_PORT");
    const int service = qEnvironmentVariableIntValue("NA_PROBE_SERVICE_PORT");
    EXPECT_EQ(testports::dbPort(), db);
    EXPECT_EQ(testports::servicePort(), service);
    EXPECT_EQ(testenv::dbPort(), db);
    EXPECT_EQ(testenv::serviceBaseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(service));
    // What the program code under test reads.
    const AppSettings s = AppSettings::load(QDir::currentPath());
    EXPECT_EQ(s.dbPort, db);
    EXPECT_EQ(s.defaultBaseUrl, QStringLiteral("http://127.0.0.1:%1/").arg(service));
    EXPECT_EQ(qEnvironmentVariableIntValue("NA_TEST_DB_PORT"), db) << "child processes and scripts see the same";
}

} // namespace
