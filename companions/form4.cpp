#include "companions/form4.h"

#include "main_window/surface.h"

#include <QPointer>

namespace {
QPointer<Form4> g_default;
}

Form4::Form4()
{
    m_surface = new Surface(palette().button().color(), this);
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
