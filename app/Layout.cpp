// Size and place at start, and the layout that follows every resize.
#include "app/TForm1.h"

#include "app/WindowLayout.h"
#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/PageControl.h"
#include "platform/controls/SpinButton.h"

#include <QFrame>
#include <QLabel>

void TForm1::PlaceWindow()
{
    const QRect bounds = StartBounds(Ui().ScreenSize());
    SetWidth(bounds.width());
    SetHeight(bounds.height());
    SetTop(bounds.top());
    SetLeft(bounds.left());
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    Run([this] { FormResize(this); });
}

void TForm1::FormResize(QObject *)
{
    // Every input is read before any component moves, so that no move can change what another
    // place is computed from.
    const TMainLayout layout =
        MainLayout({QSize(Width(), Height()), Label1->size(), Label2->size(), PageControl1->pos(),
                    CheckBox1->width(), CheckBox2->width(), SpinButton1->width()});
    PageControl1->setGeometry(layout.PageControl);
    Label1->move(layout.Label1);
    Label2->move(layout.Label2);
    // The toolbar and its controls keep their heights and tops; only the panel's width and the
    // controls' left edges follow the window.
    Panel1->resize(layout.PanelWidth, Panel1->height());
    CheckBox1->move(layout.CheckBox1Left, CheckBox1->y());
    CheckBox2->move(layout.CheckBox2Left, CheckBox2->y());
    SpinButton1->move(layout.SpinButtonLeft, SpinButton1->y());
    for (int i = 0; i < PageControl1->PageCount(); ++i) {
        // A slot whose editor is null or has no object name is passed over. The null test has to
        // come first, since the name is read through the pointer.
        if (Editors[i] && !Editors[i]->objectName().isEmpty())
            Editors[i]->repaint();
    }
}
