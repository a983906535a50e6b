// Files that a save was writing in place when its copy of the program was
// killed: the next start says which may be damaged and offers their old
// contents back.
#include "app/TForm1.h"

#include "system/FileNames.h"
#include "system/InPlaceWrites.h"

void TForm1::OfferUnfinishedSaves()
{
    const auto unfinished = TUnfinishedWrites::Find();
    if (!unfinished)
        return;
    const QList<TUnfinishedWrite> &writes = unfinished->Writes();
    QStringList files;
    // The files that are not as the killed save left them: made again, or
    // written by another program since.
    QStringList changed;
    for (const TUnfinishedWrite &write : writes) {
        files.append(DisplayFileName(DecodeFileName(write.Target)));
        if (write.ChangedSince)
            changed.append(files.last());
    }
    // A file that two killed saves were writing is named once.
    QStringList named = files;
    named.removeDuplicates();
    changed.removeDuplicates();
    // Putting back gives a whole file again; the text of the save that did
    // not finish is in the document's recovery file, offered next.
    QString question;
    if (named.size() == 1 && changed.isEmpty()) {
        question =
            tr("A save that was writing %1 in place did not finish: the file may be damaged.\n"
               "Put back what it held before that save?\n\n"
               "Yes puts its old contents back, No keeps the file as it is now; either way the "
               "copy of its old contents is removed then. Cancel asks again at the next start.")
                .arg(named[0]);
    } else if (named.size() == 1) {
        question =
            tr("A save that was writing %1 in place did not finish, and the file has changed "
               "since: it was made again or written by another program.\n"
               "Put back what it held before that save, over what it holds now?\n\n"
               "Yes puts its old contents back, No keeps the file as it is now; either way the "
               "copy of its old contents is removed then. Cancel asks again at the next start.")
                .arg(named[0]);
    } else {
        QStringList lines;
        for (const QString &file : std::as_const(named))
            lines.append(changed.contains(file) ? tr("%1 (changed since)").arg(file) : file);
        question =
            tr("Saves that were writing these files in place did not finish: they may be "
               "damaged.\n%1\nPut back what they held before those saves?\n\n"
               "Yes puts their old contents back, No keeps the files as they are now; either "
               "way the copies of their old contents are removed then. Cancel asks again at "
               "the next start.")
                .arg(lines.join(QLatin1Char('\n')));
    }
    // No throws away the old contents, the only whole text of the file; Yes
    // would write over what a file changed since holds now.
    const TModalResult answer = AskKeepingText(question, changed.isEmpty() ? mbYes : mbNo,
                                               mtWarning, {mbYes, mbNo, mbCancel}, mbCancel);
    if (answer != mrYes && answer != mrNo)
        return;
    QStringList failed;
    // The latest first: where two saves of one file were killed, what the
    // file held before the first one is what it holds in the end.
    for (qsizetype i = writes.size() - 1; i >= 0; --i) {
        QString why;
        if (answer == mrYes && !unfinished->PutBack(writes[i], &why)) {
            failed.prepend(tr("%1: %2 Its old contents are kept in %3, and offered again at the "
                              "next start.")
                               .arg(files[i], why, unfinished->PathOf(writes[i])));
            continue;
        }
        unfinished->Remove(writes[i]);
    }
    if (!failed.isEmpty())
        MessageDlg(
            tr("Old contents that could not be put back:\n%1").arg(failed.join(QLatin1Char('\n'))),
            mtError, {mbOK});
    if (answer == mrYes)
        CheckDiskFiles();
}
