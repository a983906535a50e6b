#pragma once

#include "platform/dialogs/Interaction.h"

#include <QObject>
#include <QString>

// The Open and Save dialogs: modal, run through the window's interaction.
// FilterIndex (1-based) and FileName keep what the last run left.
class TFileDialog : public QObject
{
    Q_OBJECT
public:
    TFileDialog(TFileDialogRequest::Kind kind, TInteraction &ui, QObject *owner);

    QString Filter;
    int FilterIndex = 1;
    QString FileName;

    // True when the user confirms; FileName then holds the full path.
    bool Execute();

private:
    TFileDialogRequest::Kind m_kind;
    TInteraction &m_ui;
};

class TOpenDialog : public TFileDialog
{
    Q_OBJECT
public:
    TOpenDialog(TInteraction &ui, QObject *owner) : TFileDialog(TFileDialogRequest::Open, ui, owner)
    {
    }
};

class TSaveDialog : public TFileDialog
{
    Q_OBJECT
public:
    TSaveDialog(TInteraction &ui, QObject *owner) : TFileDialog(TFileDialogRequest::Save, ui, owner)
    {
    }
};
