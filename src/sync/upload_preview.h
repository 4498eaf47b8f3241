#pragma once

#include "sync/food_upload.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TFormUploadPreview;
}

/**
 * The upload preview: before the food table is uploaded, lists the foods that differ from the
 * service's copy first (with the values that differ), then new foods and removed codes, and
 * last the rows that are the same; without the service's copies it lists every row as not
 * compared and says why. The operator confirms ("上传") or cancels ("取消").
 */
class TFormUploadPreview : public QDialog
{
    Q_OBJECT
public:
    /// Shows the changes modally; true when the operator confirms the upload.
    static bool confirm(QWidget* parent, const UploadPlan& plan);

    explicit TFormUploadPreview(QWidget* parent = nullptr);
    ~TFormUploadPreview() override;

    void setPlan(const UploadPlan& plan);

    /// The caption of a food column in the preview ("能量(kCal)" for ENERGY); the name itself
    /// for columns without one.
    static QString column_caption(const QString& column);

private:
    std::unique_ptr<Ui::TFormUploadPreview> ui;
};
