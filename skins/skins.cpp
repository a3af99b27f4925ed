#include "companions/form4.h"
#include "controls/surface.h"
#include "main_window/form1.h"
#include "skins/image_list.h"

namespace {

// Picture n becomes the background of the main window, then of the sound panel's default
// instance, which is loaded (hidden) if it is not. Windows opened as new instances keep none.
void applySkin(Form1 *form, int n)
{
    form->surface()->setPicture(form->ImageList1->Picture(n));
    Form4 *panel = Form4::defaultInstance();
    panel->surface()->setPicture(form->ImageList1->Picture(n));
}

} // namespace

void Form1::DEFAULT_Click()
{
    applySkin(this, 1);
}

void Form1::sk1_Click()
{
    applySkin(this, 2);
}

void Form1::Sk2_Click()
{
    applySkin(this, 3);
}

void Form1::sk3_Click()
{
    applySkin(this, 4);
}

void Form1::sk4_Click()
{
    applySkin(this, 5);
}

void Form1::sk5_Click()
{
    applySkin(this, 6);
}
