#include "companions/form4.h"

#include "controls/label.h"
#include "controls/placement.h"
#include "controls/surface.h"
#include "controls/units.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>

namespace {

QPointer<Form4> g_default;

QScrollBar *newBand(const char *name, QWidget *parent, int left)
{
    auto *band = place(new QScrollBar(Qt::Vertical, parent), name, left, 0, 255, 2415);
    band->setRange(0, 32767);
    band->setSingleStep(1);
    band->setPageStep(1);
    // A thumb drag changes the value once, when the thumb is let go.
    band->setTracking(false);
    // A band takes the focus from Tab and from a click, and then moves with the keys.
    band->setFocusPolicy(Qt::StrongFocus);
    // Qt's own scroll-bar menu would move the band behind the handler's back.
    band->setContextMenuPolicy(Qt::PreventContextMenu);
    return band;
}

} // namespace

Form4::Form4()
{
    setWindowTitle(QStringLiteral("EQULIZER"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // Qt leaves tool windows out of its last-window rule unless asked; a panel that is loaded
    // but hidden does not count either way.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icon.png")));

    const QRect inside = onScreen(QRect(twips(2985), twips(7125), twips(2940), twips(2475)));
    setGeometry(inside);
    setFixedSize(inside.size());

    // Button face (system colour 15).
    m_surface = new Surface(palette().color(QPalette::Active, QPalette::Button), this);
    m_surface->setGeometry(rect());
    buildControls();
    connectHandlers();
    Form_Load();
}

void Form4::buildControls()
{
    QWidget *s = m_surface;
    // Left to right the bands stand 1, 6, 5, 4, 3, 2; the tab order runs 1 to 6.
    VScroll1 = newBand("VScroll1", s, 0);
    VScroll6 = newBand("VScroll6", s, 240);
    VScroll5 = newBand("VScroll5", s, 480);
    VScroll4 = newBand("VScroll4", s, 720);
    VScroll3 = newBand("VScroll3", s, 960);
    VScroll2 = newBand("VScroll2", s, 1200);
    Label1 = place(new Label(s), "Label1", 1560, 120, 1575, 495);
    Option2 = place(new QRadioButton(QStringLiteral("OFF"), s), "Option2", 1680, 960, 615, 255);
    Option1 = place(new QRadioButton(QStringLiteral("ON"), s), "Option1", 1680, 1200, 615, 375);
    // The buttons are narrow: a tight gap keeps "OFF" whole beside its circle.
    for (QRadioButton *option : {Option1, Option2}) {
        option->setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
        fitCaption(option);
        m_surface->keepTextReadable(option);
    }
    m_surface->keepTextReadable(Label1);

    // Label1 comes last but never takes the focus.
    QWidget *tabOrder[] = {VScroll1, VScroll2, VScroll3, VScroll4, VScroll5, VScroll6,
                           Option1, Option2};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void Form4::connectHandlers()
{
    // The two options share a parent and so clear each other.
    connect(Option1, &QRadioButton::clicked, this, &Form4::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form4::Option2_Click);
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form4::VScroll1_Change);
    connect(VScroll2, &QScrollBar::valueChanged, this, &Form4::VScroll2_Change);
    connect(VScroll3, &QScrollBar::valueChanged, this, &Form4::VScroll3_Change);
    connect(VScroll4, &QScrollBar::valueChanged, this, &Form4::VScroll4_Change);
    connect(VScroll5, &QScrollBar::valueChanged, this, &Form4::VScroll5_Change);
    connect(VScroll6, &QScrollBar::valueChanged, this, &Form4::VScroll6_Change);
}

void Form4::Form_Load()
{
    // Selecting an option from code raises no click, so the click actions run here.
    Option1->setChecked(true);
    Option1_Click();
    Option2->setChecked(true);
    Option2_Click();
}

Form4 *Form4::defaultInstance()
{
    if (!g_default)
        g_default = new Form4;
    return g_default;
}

bool Form4::hasDefaultInstance()
{
    return !g_default.isNull();
}

Surface *Form4::surface() const
{
    return m_surface;
}

void Form4::closeEvent(QCloseEvent *event)
{
    // The closed default instance is discarded; the next use loads a fresh one even before
    // this one is deleted.
    if (g_default == this)
        g_default.clear();
    event->accept();
}

void Form4::Option1_Click()
{
    for (QScrollBar *band : {VScroll1, VScroll2, VScroll3, VScroll4, VScroll5, VScroll6})
        band->setEnabled(true);
}

void Form4::Option2_Click()
{
    for (QScrollBar *band : {VScroll1, VScroll2, VScroll3, VScroll4, VScroll5, VScroll6})
        band->setEnabled(false);
}

void Form4::showBand(const QScrollBar *band)
{
    Label1->setText(QStringLiteral("V %") + QString::number(band->value()));
}

void Form4::VScroll1_Change()
{
    showBand(VScroll1);
}

void Form4::VScroll2_Change()
{
    showBand(VScroll2);
}

void Form4::VScroll3_Change()
{
    showBand(VScroll3);
}

void Form4::VScroll4_Change()
{
    showBand(VScroll4);
}

void Form4::VScroll5_Change()
{
    showBand(VScroll5);
}

void Form4::VScroll6_Change()
{
    showBand(VScroll6);
}
