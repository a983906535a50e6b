#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

class QPrinter;

enum TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};
enum TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel
};
enum TModalResult
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7
};

// A box's text that can change while the box is open.
class TBoxText : public QObject
{
    Q_OBJECT
public:
    QString Text() const { return m_text; }
    void SetText(const QString &text);

signals:
    void Changed(const QString &text);

private:
    QString m_text;
};

// What a modal message box shows. mtCustom means no icon.
struct TMessageBox
{
    QString Caption;
    QString Text;
    TMsgDlgType Type = mtCustom;
    QList<TMsgDlgBtn> Buttons;
    TMsgDlgBtn Default = mbOK;
    // Also the answer when the box is closed; when it is none of the
    // buttons, Escape and closing the box alone give it.
    TMsgDlgBtn Escape = mbOK;
    // When set, the box shows this text, and follows it while open.
    QPointer<const TBoxText> LiveText = nullptr;
    // The box comes up unasked (no command of the user's asked it), maybe
    // while the user types: it opens only once typing has paused, and the
    // keys typed until then go where they were typed.
    bool GuardsTyping = false;

    // A box whose one button is OK: it asks nothing.
    bool OnlyInforms() const { return Buttons == QList<TMsgDlgBtn>{mbOK}; }
};

// The result each button gives.
TModalResult ModalResultOf(TMsgDlgBtn button);

struct TFileDialogRequest
{
    enum Kind
    {
        Open,
        Save
    };
    Kind DialogKind = Open;
    QString Filter; // "Description|patterns|Description|patterns"
    int FilterIndex = 1;
    QString FileName;
};

struct TFileDialogAnswer
{
    QString FileName; // full path
    int FilterIndex = 1;
};

// Every modal interaction of the window passes through this interface, and
// the screen size comes from it: the real one shows Qt dialogs, a test's
// one answers from a script and records what was shown.
class TInteraction
{
public:
    virtual ~TInteraction() = default;

    // Shows the box modally (the event loop keeps running) and returns the
    // answer; Escape and closing the box give the box's Escape answer. A
    // plain letter answers no box: Alt with a button's letter, Enter, Space
    // on a button, Escape and a click do. A window raised while it is open
    // puts it back on top (TForm::RaiseOpenBoxes).
    virtual TModalResult ShowMessageBox(const TMessageBox &box) = 0;

    // Closes every open box that only informs, as its OK button would; one
    // that waits to open does not open.
    virtual void CloseInformationBoxes() = 0;

    // Runs an Open or Save dialog; no value when the user cancels.
    virtual std::optional<TFileDialogAnswer>
    ExecuteFileDialog(const TFileDialogRequest &request) = 0;

    // Runs the print dialog on `printer`; true when the user confirms, and
    // `printer` then holds the choice.
    virtual bool ExecutePrintDialog(QPrinter &printer) = 0;

    // Width and height in pixels of the whole primary screen.
    virtual QSize ScreenSize() = 0;
};
