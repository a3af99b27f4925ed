#include "app/form5.h"

#include "controls/units.h"
#include "main_window/form1.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

namespace {

QString noticeText()
{
    return QStringLiteral(
               "NOTE:FOR THIS PROJECT IS NOT INCOMPLETED SO PLZ WAIT FOR THIS PROJECT SOME "
               "PROBLEM AND SOME WORK HAS IMPORTENT THE AUTHOR SO  COMMING SOON .THIS PROJECT IS "
               "PERFECTLY IT'S DEVELOPED AND ITSAVAILBEL INTHIS MARKET OF VORELL SOFT CORPORATION")
        + QString(49, QLatin1Char(' ')) + QStringLiteral("BY AUTHOR :R.TALVIN.");
}

} // namespace

Form5::Form5()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Without a title, taskbars and window switchers would list the application id.
    setWindowTitle(QStringLiteral("Player"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose);
    setGeometry(twips(4170), twips(2925), twips(4230), twips(2625));

    Label1 = new QLabel(noticeText(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(240), twips(360), twips(3735), twips(1815));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
}

void Form5::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible && !m_noteFitted)
        fitNote();
}

// The note must be read whole: where the desktop's font is larger than the label was sized
// for, a smaller size of the same font is taken. This runs once the window is on its way to
// the screen, still before its first paint: measuring text starts the font system, which
// need not hold up the window's appearance.
void Form5::fitNote()
{
    m_noteFitted = true;
    QFont font = Label1->font();
    const QRect box(QPoint(0, 0), Label1->size());
    while (font.pointSizeF() > 6
           && QFontMetrics(font).boundingRect(box, Qt::TextWordWrap, Label1->text()).height()
                  > box.height())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    Label1->setFont(font);
}

void Form5::keyPressEvent(QKeyEvent *event)
{
    // Keys that type nothing (arrows, function keys, a modifier alone) do nothing.
    if (event->text().isEmpty())
        return QWidget::keyPressEvent(event);
    Form_KeyPress(event->text());
}

void Form5::Form_KeyPress(const QString &)
{
    Form1 *main = Form1::defaultInstance();
    main->show();
    main->raise();
    main->activateWindow();
    close();
}
