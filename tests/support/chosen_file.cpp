/*
 * Drives the main window's file and play commands for tests; where a command may wait on a modal
 * window, a ModalCloser is in place beforehand to answer it.
 */
#include "support/chosen_file.h"

#include "main_window/form1.h"
#include "support/engine_helpers.h"

#include <QFile>

void chooseFile(Form1 &form, const QString &path)
{
    form.addChosenFile(QFile::encodeName(path));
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
    awaitVerdict(form);
    return closer.boxes;
}
