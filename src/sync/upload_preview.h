#pragma once

#include "sync/food_upload.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TFormUploadPreview;
}

/**
 * The upload preview: before the food table is uploaded, lists each changed food with the
 * values that differ from the service's copy (new foods marked), and lets the operator
 * confirm ("上传") or cancel ("取消").
 */
class TFormUploadPreview : public QDialog
{
    Q_OBJECT
public:
    /// Shows the changes modally; true when the operator confirms the upload.
    static bool confirm(QWidget* parent, const QList<FoodChange>& changes);

    explicit TFormUploadPreview(QWidget* parent = nullptr);
    ~TFormUploadPreview() override;

    void setChanges(const QList<FoodChange>& changes);

    /// The caption of a food column in the preview ("能量(kCal)" for ENERGY); the name itself
    /// for columns without one.
    static QString column_caption(const QString& column);

private:
    std::unique_ptr<Ui::TFormUploadPreview> ui;
};
