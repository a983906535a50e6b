/*
 * Keeps pages in tab order and shows at most one of them, under a tab bar. A TTabSheet joins its
 * control in its constructor and leaves it in its destructor. These steps, like a new caption,
 * another active page or a resize, lead to relayout, which places the tab bar and the active page
 * afresh from m_pages and m_active.
 */
#include "platform/PageControl.h"

#include "platform/MultiLineTabBar.h"

#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QVBoxLayout>

TTabSheet::TTabSheet(TPageControl *owner) : QWidget(owner), m_control(owner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Hidden before it is inserted, since insertPage shows the page at once when no other is
    // active.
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
    if (m_control)
        m_control->relayout();
}

int TTabSheet::PageIndex() const
{
    return m_control ? int(m_control->m_pages.indexOf(this)) : -1;
}

TPageControl::TPageControl(QWidget *parent) : QWidget(parent), m_tabs(new TMultiLineTabBar(this))
{
    connect(m_tabs, &TMultiLineTabBar::TabClicked, this,
            [this](int index) { SetActivePage(Pages(index)); });
}

TPageControl::~TPageControl()
{
    // The pages are cut off from the control before they are deleted, so that their destructors do
    // not call removePage on a control that is going away.
    const QList<TTabSheet *> pages = std::exchange(m_pages, {});
    m_active = nullptr;
    for (TTabSheet *page : pages)
        page->m_control = nullptr;
    qDeleteAll(pages);
}

void TPageControl::SetActivePage(TTabSheet *page)
{
    if (page == m_active || (page && !m_pages.contains(page)))
        return;
    if (m_active)
        m_active->hide();
    m_active = page;
    relayout();
    if (m_active)
        m_active->show();
}

void TPageControl::SelectNextPage(bool goForward)
{
    if (m_pages.isEmpty())
        return;
    const int count = PageCount();
    const int current = ActivePageIndex();
    int next;
    // With no active page the step starts from an end. Going back adds count - 1 to avoid a
    // negative remainder: from page 0 of 3, (0 + 2) % 3 = 2, the last.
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

void TPageControl::removePage(TTabSheet *page)
{
    if (!m_pages.removeOne(page))
        return;
    // Cleared before relayout, which would otherwise place the page that is going. No neighbour
    // takes over here.
    if (m_active == page)
        m_active = nullptr;
    relayout();
}

QRect TPageControl::pageArea() const
{
    const int top = m_tabs->heightForWidth(width());
    return QRect(0, top, width(), qMax(0, height() - top));
}

void TPageControl::relayout()
{
    QStringList captions;
    for (const TTabSheet *page : std::as_const(m_pages))
        captions.append(page->Caption());
    // This first call gives SetTabs the right width but counts rows by the old captions; the
    // second sets the height for the new ones.
    m_tabs->setGeometry(0, 0, width(), m_tabs->heightForWidth(width()));
    m_tabs->SetTabs(captions, ActivePageIndex());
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
