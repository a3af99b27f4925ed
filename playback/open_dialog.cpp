#include "playback/open_dialog.h"

bool OpenDialog::ShowOpen(QWidget *)
{
    return false;
}
