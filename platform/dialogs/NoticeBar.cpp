#include "platform/dialogs/NoticeBar.h"

#include "platform/dialogs/WrappedText.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace {

// Whether the keyboard is on `widget` or inside it.
bool holdsFocus(const QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

QStyle::StandardPixmap iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

TNoticeBar::TNoticeBar(QWidget *control)
    : QFrame(control->parentWidget()), m_control(control), m_icon(new QLabel(this)),
      m_text(new TWrappedText(this)), m_row(new QHBoxLayout(this))
{
    setFrameShape(QFrame::StyledPanel);
    m_row->addWidget(m_icon, 0, Qt::AlignTop);
    m_row->addWidget(m_text, 1);
    if (auto *box = qobject_cast<QBoxLayout *>(control->parentWidget()->layout()))
        box->insertWidget(box->indexOf(control), this);
    hide();
}

QString TNoticeBar::Text() const
{
    return m_text->Text();
}

const QWidget *TNoticeBar::TextArea() const
{
    return m_text;
}

void TNoticeBar::Show(const QString &text, const QStringList &answers, TMsgDlgType type)
{
    // The old buttons leave the tab order at once; one of them may be the
    // sender of the answer that shows the next notice.
    for (QPushButton *button : std::exchange(m_buttons, {})) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    m_answers = answers;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(iconOf(type), nullptr, this).pixmap(size, size));
    m_text->SetText(text);
    setAccessibleDescription(text);
    for (int i = 0; i < answers.size(); ++i) {
        auto *button = new QPushButton(answers[i], this);
        // A click answers and leaves the keyboard where it was; Tab and
        // Shift+Tab reach the button.
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { answer(i); });
        m_row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
    // The buttons come just before the control in the tab order: made
    // last, they stand at its end, and the control is moved after them (Qt
    // orders no widget after one that takes no focus, such as the page).
    for (int i = 1; i < m_buttons.size(); ++i)
        QWidget::setTabOrder(m_buttons[i - 1], m_buttons[i]);
    if (!m_buttons.isEmpty())
        QWidget::setTabOrder(m_buttons.last(), m_control);
    show();
    if (QAccessible::isActive()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void TNoticeBar::Dismiss()
{
    if (holdsFocus(this))
        giveBackTheKeyboard();
    hide();
}

void TNoticeBar::answer(int index)
{
    Dismiss();
    emit Answered(index);
}

void TNoticeBar::giveBackTheKeyboard()
{
    m_control->setFocus(Qt::OtherFocusReason);
}

void TNoticeBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        giveBackTheKeyboard();
        event->accept();
        return;
    }
    // A button that is not a dialog's default leaves Return and Enter to
    // its parent: the one with the keyboard answers, as in a dialog.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const int focused =
        int(m_buttons.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget())));
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && focused >= 0) {
        m_buttons[focused]->animateClick();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// A tint of the palette's highlight over the window colour, as message bars
// are drawn, under a light or a dark palette alike.
void TNoticeBar::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        const QColor window = palette().color(QPalette::Window);
        const QColor highlight = palette().color(QPalette::Highlight);
        const auto mix = [](int a, int b) { return (a * 4 + b) / 5; };
        painter.fillRect(rect(), QColor(mix(window.red(), highlight.red()),
                                        mix(window.green(), highlight.green()),
                                        mix(window.blue(), highlight.blue())));
    }
    QFrame::paintEvent(event);
}
