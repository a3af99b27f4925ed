/*
 * Multiplies the second statm field, the resident pages, by the page size; gives 0 when the file
 * cannot be opened.
 */
#include "support/resident_memory.h"

#include <QFile>
#include <QList>

#include <unistd.h>

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}
