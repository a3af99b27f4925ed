#pragma once

#include <QWidget>

class QLabel;

// The notice window the program opens with. A key that types a character opens the main
// window and closes the notice for good.
class Form5 : public QWidget
{
    Q_OBJECT

public:
    Form5();

    QLabel *Label1;

    void Form_KeyPress(const QString &character);

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitNote();

    bool m_noteFitted = false;
};
