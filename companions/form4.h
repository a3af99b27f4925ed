#pragma once

#include <QWidget>

class Surface;

// The sound panel window.
class Form4 : public QWidget
{
    Q_OBJECT

public:
    Form4();

    // The default instance, created and loaded (not shown) on first use and after a close.
    static Form4 *defaultInstance();
    static bool hasDefaultInstance();

    Surface *surface() const;

private:
    Surface *m_surface;
};
