#include "platform/dialogs/FindDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget *owner) : TFindDialog(owner, false)
{
    setWindowTitle(tr("Find"));
}

TFindDialog::TFindDialog(QWidget *owner, bool withReplace)
    : QDialog(owner), m_find(new QLineEdit), m_findNext(new QPushButton(tr("&Find Next")))
{
    setModal(false);
    auto *fields = new QGridLayout;
    auto *findLabel = new QLabel(tr("Fi&nd what:"));
    findLabel->setBuddy(m_find);
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_find, 0, 1);
    if (withReplace) {
        m_replace = new QLineEdit;
        auto *replaceLabel = new QLabel(tr("Re&place with:"));
        replaceLabel->setBuddy(m_replace);
        fields->addWidget(replaceLabel, 1, 0);
        fields->addWidget(m_replace, 1, 1);
    }

    auto *wholeWord = new QCheckBox(tr("Match &whole word only"));
    auto *matchCase = new QCheckBox(tr("Match &case"));
    matchCase->setChecked(true);
    auto *options = new QVBoxLayout;
    options->addWidget(wholeWord);
    options->addWidget(matchCase);
    for (QWidget *fixed : {static_cast<QWidget *>(wholeWord), static_cast<QWidget *>(matchCase)})
        fixed->setEnabled(false);
    auto *lower = new QHBoxLayout;
    lower->addLayout(options);
    if (!withReplace) {
        auto *direction = new QGroupBox(tr("Direction"));
        auto *up = new QRadioButton(tr("&Up"));
        auto *down = new QRadioButton(tr("&Down"));
        down->setChecked(true);
        auto *directionLayout = new QHBoxLayout(direction);
        directionLayout->addWidget(up);
        directionLayout->addWidget(down);
        direction->setEnabled(false);
        lower->addWidget(direction);
    }

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(lower);
    left->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    if (withReplace) {
        m_replaceOne = new QPushButton(tr("&Replace"));
        m_replaceAll = new QPushButton(tr("Replace &All"));
        buttons->addWidget(m_replaceOne);
        buttons->addWidget(m_replaceAll);
    }
    auto *cancel = new QPushButton(tr("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);
    connect(m_findNext, &QPushButton::clicked, this, [this] { emit OnFind(this); });
    // Set once the button is in the dialog, which then falls back to it
    // whenever another button that had the keyboard loses it.
    m_findNext->setDefault(true);
}

// Each time the dialog is shown, the keyboard is in the find text and Enter
// runs Find Next, whichever button had the keyboard the time before (a
// button that has it takes Enter for itself: Cancel or Replace All).
void TFindDialog::Execute()
{
    m_find->setFocus();
    show();
    raise();
    activateWindow();
    m_find->setFocus();
    m_findNext->setDefault(true);
}

// Closing while active gives the activation back to the window the dialog
// belongs to. Without a window manager nothing else does: the keys typed
// next would reach no window, or the selected match.
void TFindDialog::setVisible(bool visible)
{
    const bool wasActive = isActiveWindow();
    QDialog::setVisible(visible);
    if (!visible && wasActive && parentWidget())
        parentWidget()->window()->activateWindow();
}

QString TFindDialog::FindText() const
{
    return m_find->text();
}

TReplaceDialog::TReplaceDialog(QWidget *owner) : TFindDialog(owner, true)
{
    setWindowTitle(tr("Replace"));
    connect(m_replaceOne, &QPushButton::clicked, this, [this] {
        m_options.setFlag(frReplaceAll, false);
        emit OnReplace(this);
    });
    connect(m_replaceAll, &QPushButton::clicked, this, [this] {
        m_options.setFlag(frReplaceAll, true);
        emit OnReplace(this);
    });
}

QString TReplaceDialog::ReplaceText() const
{
    return m_replace->text();
}
