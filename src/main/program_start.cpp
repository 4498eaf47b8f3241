#include "main/program_start.h"

#include "app/data_module.h"
#include "app/service_context.h"
#include "app/ui/chinese_font.h"
#include "app/ui/operator_auth.h"
#include "app/ui/pictures.h"
#include "app/ui/tformm.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "platform/qt_translations.h"
#include "platform/settings.h"

#include <QApplication>
#include <QIcon>
#include <memory>
#include <unistd.h>

namespace program_start {

void prepare_environment()
{
    // The embedded browser's sandbox refuses to run as root.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The embedded browser shares OpenGL contexts with the widgets; this must precede QApplication.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {

int fail(const QString& error)
{
    prompt::message(nullptr, startup_failure_text(error), application_title());
    return kExitNoDatabase;
}

} // namespace

int run(QApplication& app, const Options& options)
{
    // The title is the application name, not the display name: a display name would be
    // appended to every window caption.
    QCoreApplication::setApplicationName(application_title());
    chinese_font::install();
    qt_translations::install();
    app_ui_init_resources();
    app.setWindowIcon(QIcon(QStringLiteral(":/app_ui/icon.png")));
    try {
        operator_auth::initialise();
    } catch (const std::exception& e) {
        return fail(error_text(e));
    }

    auto context = std::make_unique<TDataModule1>(AppSettings::instance(), options.programDir);
    QString error;
    try {
        if (!start_service_context(*context, error))
            return fail(error);
        // A narrow password column would cut the hashes the login writes.
        operator_auth::widenPasswordColumn(context->conn);
        // The embedded browser runs without Chromium's sandbox only when it must; say so once.
        if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            context->write_log(QStringLiteral("内嵌浏览器沙箱已关闭"),
                               ::geteuid() == 0 ? QStringLiteral("程序以 root 身份运行")
                                                : QStringLiteral("环境变量 QTWEBENGINE_DISABLE_SANDBOX 已设置"));
    } catch (const std::exception& e) {
        return fail(error_text(e));
    }

    int code = 0;
    {
        TFormM form(context->usegroup, context->conn);
        if (options.wireMenu)
            options.wireMenu(form, *context);
        form.show();
        code = app.exec();
    }
    return code;
}

} // namespace program_start
