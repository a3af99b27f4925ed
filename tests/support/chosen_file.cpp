#include "support/chosen_file.h"

#include "main_window/form1.h"

#include <QFileInfo>
#include <QListWidget>

void chooseFile(Form1 &form, const QString &path)
{
    form.CommonDialog1.FileName = path;
    form.CommonDialog1.FileTitle = QFileInfo(path).fileName();
    auto *entry = new QListWidgetItem(form.CommonDialog1.FileTitle, form.List1);
    entry->setData(Qt::UserRole, path);
    form.file = path;
}
