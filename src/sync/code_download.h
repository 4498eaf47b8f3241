#pragma once

class QWidget;

/// The code-table download on the service context (DataModule1): writes the cities,
/// districts and food rows of the service; a failure shows "同步失败" + the error text.
void get_last_code(QWidget* parent = nullptr);
