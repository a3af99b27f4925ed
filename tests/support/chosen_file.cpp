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

void chooseThroughDialog(Form1 &form, const QString &path)
{
    ModalCloser closer;
    closer.answerDialog = ModalCloser::typePath(path);
    form.Command1_Click();
}

QList<ModalCloser::Box> playAndAnswer(Form1 &form, int holdMs)
{
    ModalCloser closer(holdMs);
    form.Command2_Click();
    return closer.boxes;
}
