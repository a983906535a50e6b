#include "platform/controls/PageControl.h"

#include "platform/controls/MultiLineTabBar.h"
#include "system/FileNames.h"

#include <QChildEvent>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// True when the focus of `widget`'s window is on it or inside it.
bool holdsFocus(const QWidget *widget)
{
    const QWidget *focus = widget ? widget->window()->focusWidget() : nullptr;
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Gives the focus to the control inside `page` that last had it, else to
// the first one that takes it.
void focusInto(TTabSheet *page)
{
    QWidget *target = page->focusWidget();
    if (!target) {
        const QList<QWidget *> children = page->findChildren<QWidget *>();
        const auto found = std::find_if(children.begin(), children.end(), [page](QWidget *child) {
            return (child->focusPolicy() & Qt::TabFocus) && child->isEnabled() &&
                   child->isVisibleTo(page);
        });
        target = found != children.end() ? *found : page;
    }
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace

TTabSheet::TTabSheet(TPageControl *owner) : QWidget(owner), m_control(owner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A notice above the editor touches it.
    layout->setSpacing(0);
    hide();
    m_control->insertPage(this);
}

TTabSheet::~TTabSheet()
{
    if (m_control)
        m_control->removePage(this);
}

void TTabSheet::SetCaption(const QString &caption)
{
    m_caption = caption;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setAccessibleName(caption);
    if (m_control)
        m_control->relayout();
}

void TTabSheet::SetHint(const QString &hint)
{
    m_hint = hint;
    if (m_control)
        m_control->relayout();
}

void TTabSheet::SetHintNote(const QString &note)
{
    m_hintNote = note;
    if (m_control)
        m_control->relayout();
}

void TTabSheet::SetChangedMark(bool changed)
{
    if (changed == m_changedMark)
        return;
    m_changedMark = changed;
    if (m_control)
        m_control->relayout();
}

void TTabSheet::SetNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    if (m_control)
        m_control->relayout();
}

void TTabSheet::childEvent(QChildEvent *event)
{
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget *>(event->child())->setAccessibleName(m_caption);
    QWidget::childEvent(event);
}

int TTabSheet::PageIndex() const
{
    return m_control ? int(m_control->m_pages.indexOf(this)) : -1;
}

TPageControl::TPageControl(QWidget *parent) : QWidget(parent), m_tabs(new TMultiLineTabBar(this))
{
    setFocusProxy(m_tabs);
    // A click on a tab gives the page the keyboard, as Qt's own tab widget
    // does; the keyboard reaches the tabs with Tab.
    connect(m_tabs, &TMultiLineTabBar::TabClicked, this,
            [this](int index) { selectPage(Pages(index), true); });
    connect(m_tabs, &TMultiLineTabBar::TabChosen, this,
            [this](int index) { SetActivePage(Pages(index)); });
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this, nullptr, nullptr,
                               Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { SelectNextPage(true); });
    // Shift+Tab comes as Backtab from the keyboard.
    auto *previous = new QShortcut(this);
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { SelectNextPage(false); });
}

TPageControl::~TPageControl()
{
    const QList<TTabSheet *> pages = std::exchange(m_pages, {});
    m_active = nullptr;
    for (TTabSheet *page : pages)
        page->m_control = nullptr;
    qDeleteAll(pages);
}

void TPageControl::SetActivePage(TTabSheet *page)
{
    selectPage(page, holdsFocus(m_active));
}

// The new page is shown, and given the focus, before the old one is hidden:
// hiding the page that holds the focus would pass it on to the next control.
void TPageControl::selectPage(TTabSheet *page, bool focusPage)
{
    if (page && !m_pages.contains(page))
        return;
    TTabSheet *previous = std::exchange(m_active, page);
    if (page != previous) {
        relayout();
        if (page)
            page->show();
    }
    if (page && (std::exchange(m_focusLeftWithPage, false) || focusPage))
        focusInto(page);
    if (previous && previous != page)
        previous->hide();
}

void TPageControl::SelectNextPage(bool goForward)
{
    if (m_pages.isEmpty())
        return;
    const int count = PageCount();
    const int current = ActivePageIndex();
    int next;
    if (current < 0)
        next = goForward ? 0 : count - 1;
    else
        next = (current + (goForward ? 1 : count - 1)) % count;
    SetActivePage(m_pages[next]);
}

void TPageControl::insertPage(TTabSheet *page)
{
    m_pages.append(page);
    if (!m_active)
        SetActivePage(page);
    else
        relayout();
}

// The focus held by the page freed, or by the tabs when no page is left,
// goes nowhere rather than on to the next control: it is parked on the
// window itself, which no key changes. A window left with no focus at all
// gives it to its first control once it is active again (after a box that
// asked before the page went), and that is the Wordwrap check box.
void TPageControl::removePage(TTabSheet *page)
{
    if (!m_pages.removeOne(page))
        return;
    if (m_active == page) {
        m_active = nullptr;
        if (holdsFocus(page)) {
            m_focusLeftWithPage = true;
            window()->setFocus(Qt::OtherFocusReason);
        }
    }
    if (m_pages.isEmpty() && holdsFocus(this))
        window()->setFocus(Qt::OtherFocusReason);
    relayout();
}

QRect TPageControl::pageArea() const
{
    const int top = m_tabs->heightForWidth(width());
    return QRect(0, top, width(), qMax(0, height() - top));
}

void TPageControl::relayout()
{
    QList<TTab> tabs;
    for (const TTabSheet *page : std::as_const(m_pages)) {
        QString tip = DisplayFileName(page->Hint());
        if (!page->HintNote().isEmpty())
            tip += QLatin1Char('\n') + page->HintNote();
        if (!page->Notice().isEmpty())
            tip += QLatin1Char('\n') + tr("Notice: %1").arg(page->Notice());
        tabs.append({page->Caption(), tip, page->ChangedMark()});
    }
    m_tabs->setGeometry(0, 0, width(), m_tabs->heightForWidth(width()));
    m_tabs->SetTabs(tabs, ActivePageIndex());
    m_tabs->setGeometry(0, 0, width(), m_tabs->heightForWidth(width()));
    if (m_active) {
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        m_active->setGeometry(pageArea().adjusted(frame, frame, -frame, -frame));
    }
    update();
}

void TPageControl::resizeEvent(QResizeEvent *)
{
    relayout();
}

void TPageControl::paintEvent(QPaintEvent *)
{
    if (m_pages.isEmpty())
        return;
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = pageArea();
    frame.shape = QTabBar::RoundedNorth;
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}
