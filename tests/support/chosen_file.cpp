#include "support/chosen_file.h"

#include "main_window/form1.h"

void chooseFile(Form1 &form, const QString &path)
{
    form.addChosenFile(path);
}
