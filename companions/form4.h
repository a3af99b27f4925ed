#pragma once

#include <QWidget>

class Label;
class QRadioButton;
class QScrollBar;
class Surface;

// The sound panel window "EQULIZER": six bands switched on and off together, and a label
// with the value of the band that changed last. Each panel keeps its own values.
class Form4 : public QWidget
{
    Q_OBJECT

public:
    // Creates and loads a new panel, not shown.
    Form4();

    // The default instance, created and loaded (not shown) on first use and after a close.
    static Form4 *defaultInstance();
    static bool hasDefaultInstance();

    // The inside area, which carries the background picture.
    Surface *surface() const;

    QScrollBar *VScroll1;
    QScrollBar *VScroll2;
    QScrollBar *VScroll3;
    QScrollBar *VScroll4;
    QScrollBar *VScroll5;
    QScrollBar *VScroll6;
    QRadioButton *Option1;
    QRadioButton *Option2;
    Label *Label1;

    void Option1_Click();
    void Option2_Click();
    void VScroll1_Change();
    void VScroll2_Change();
    void VScroll3_Change();
    void VScroll4_Change();
    void VScroll5_Change();
    void VScroll6_Change();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void Form_Load();
    void showBand(const QScrollBar *band);

    Surface *m_surface;
};
