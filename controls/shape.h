#pragma once

#include <QColor>
#include <QWidget>

// A drawn rectangle or oval. Like a painted line it takes no mouse input: the window
// beneath it gets the events.
class Shape : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Rectangle, Oval };

    explicit Shape(Kind kind, QWidget *parent = nullptr);

    Kind kind() const;
    QColor borderColor() const;
    void setBorderColor(const QColor &color);
    // An invalid colour means a transparent fill.
    QColor fillColor() const;
    void setFillColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QColor m_border = Qt::black;
    QColor m_fill;
};
