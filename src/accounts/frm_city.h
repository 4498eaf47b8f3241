#pragma once

#include "remote/service_access.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
class area_http;
class city_http;

namespace Ui {
class Tfrm_city;
}

/**
 * The city and district code table of the service ("城市/区县/街道"): the first page of the
 * cities and, beside it, the first page of the districts of the city clicked last; cities and
 * districts are added by name and deleted after confirmation. Deleting a city deletes its
 * districts with it.
 */
class Tfrm_city : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_city(const ServiceAccess& context, QWidget* parent = nullptr);
    ~Tfrm_city() override;

    city_http& cities() const { return *m_city; }
    area_http& areas() const { return *m_area; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QTableWidget* grid = nullptr;
    QTableWidget* grid1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button7 = nullptr;

    /// The city row clicked last (-1: none, as after opening).
    int last_clicked = -1;

    void FormCreate();
    /// Shows the districts of the city in that row, unless it is the row shown last. Runs for
    /// a click and for every move of the current row (keyboard, reload).
    void gridClick(int row);
    void Button1Click(); ///< add a city
    void Button2Click(); ///< delete a city and its districts
    void Button3Click(); ///< add a district to the current city
    void Button4Click(); ///< delete a district

private:
    ServiceAccess m_context;
    std::unique_ptr<Ui::Tfrm_city> ui;
    std::unique_ptr<city_http> m_city;
    std::unique_ptr<area_http> m_area;
    /// The id of the city whose districts the district list shows.
    QString m_district_city;
    /// The district list has its service settings: moves of the city row may reload it.
    bool m_districts_attached = false;

    void show_districts_of(int row);
    /// The current row of a grid when exactly one row is selected, -1 otherwise.
    static int single_row(QTableWidget* g);
    bool confirm_delete(const QString& id, const QString& name);
    /// Runs a step; a failure is shown as "错误:" + its text.
    void guarded(const std::function<void()>& body);
};

/// Opens the city and district code table modally and frees it when it closes.
void open_city_codes(QWidget* parent, const ServiceAccess& context);
