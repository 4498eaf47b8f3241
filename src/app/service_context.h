#pragma once

#include "app/data_module.h"

#include <QString>

/**
 * Start-up steps of the service context and helpers that read through it.
 */

/// The application title (caption of start-up messages).
QString application_title();

/// Reads config.ini, connects and loads the school configuration. False with the error text
/// in err when the database cannot be opened or the configuration cannot be read; show
/// startup_failure_text(err) and end the program then.
bool start_service_context(TDataModule1& dm, QString& err);
