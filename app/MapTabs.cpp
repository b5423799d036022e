// The map tabs: one map view per tab of pct1, created, closed, undocked into a window of its
// own and docked back, and renamed, from the tab menu. Tabs of undocked views stay hidden and
// do not count where the rules count tabs.
#include "app/MainWindow.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "mapview/MapView.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>

namespace vtr {

void TfrmMockup03::BuildTabMenu()
{
  pmnMapTabs = new QMenu(this);
  pmnMapTabs->setObjectName(QStringLiteral("pmnMapTabs"));
  const struct
  {
    QAction** field;
    const char* name;
    const char* caption;
    void (TfrmMockup03::*handler)();
  } entries[] = {{&mniCreateTab, "mniCreateTab", "Create Tab", &TfrmMockup03::mniCreateTabClick},
                 {&mniCloseTab, "mniCloseTab", "Close Tab", &TfrmMockup03::mniCloseTabClick},
                 {&mniUndockTab, "mniUndockTab", "Undock Tab", &TfrmMockup03::mniUndockTabClick},
                 {&mniRenameTab, "mniRenameTab", "Rename Tab", &TfrmMockup03::mniRenameTabClick}};
  for (const auto& e : entries) {
    QAction* a = pmnMapTabs->addAction(QString::fromUtf8(e.caption));
    a->setObjectName(QString::fromUtf8(e.name));
    connect(a, &QAction::triggered, this, [this, h = e.handler] { (this->*h)(); });
    *e.field = a;
  }
  // Releases over the tab strip reach pct1MouseUp.
  pct1TabBar_ = pct1->tabBar();
  pct1TabBar_->installEventFilter(this);
  pct1->installEventFilter(this);
}

uint16_t TfrmMockup03::GetVisPageCount(QTabWidget* pctTabs)
{
  uint16_t n = 0;
  for (int i = 0; i < pctTabs->count(); ++i)
    if (pctTabs->isTabVisible(i)) ++n;
  return n;
}

int TfrmMockup03::GetVisIndex(QTabWidget* pctTabs, int intIndex)
{
  if (intIndex < 0) return -1;
  int visible = 0;
  for (int i = 0; i < pctTabs->count(); ++i) {
    if (!pctTabs->isTabVisible(i)) continue;
    if (visible == intIndex) return i;
    ++visible;
  }
  return -1;
}

void TfrmMockup03::pct1MouseUp(Qt::MouseButton Button, QPoint screenPos)
{
  if (Button != Qt::RightButton || pct1->count() == 0) return;
  tabMenuPoint_ = screenPos;
  pmnMapTabs->popup(screenPos);
}

int TfrmMockup03::TabUnderMenu() const
{
  // The visible tabs in order, as the tab strip shows them.
  QTabBar* bar = pct1->tabBar();
  const QPoint at = bar->mapFromGlobal(tabMenuPoint_);
  for (int k = 0; k < GetVisPageCount(pct1); ++k) {
    const int page = GetVisIndex(pct1, k);
    if (bar->tabRect(page).contains(at)) return page;
  }
  return -1;
}

void TfrmMockup03::mniCreateTabClick()
{
  CreateMapView();
}

void TfrmMockup03::mniCloseTabClick()
{
  if (GetVisPageCount(pct1) < 2) {
    MessageDlg(QStringLiteral("You cannot close the final docked map window without closing app"),
               MsgIcon::Information, MsgButtons::Ok);
    return;
  }
  const int page = TabUnderMenu();
  if (page < 0) return;
  // The tabs are at the bottom: the point lies below the pages.
  QWidget* sheet = pct1->widget(page);
  // (Pages share the stack's area; a page not shown may not have been laid out.)
  const QWidget* stack = sheet->parentWidget();
  if (pct1->mapFromGlobal(tabMenuPoint_).y() <= stack->geometry().bottom()) return;
  pct1->setUpdatesEnabled(false);
  pct1->removeTab(page);
  delete sheet; // and the view on it; its entry in stl stays, empty, for the numbering
  pct1->setUpdatesEnabled(true);
}

void TfrmMockup03::mniUndockTabClick()
{
  if (GetVisPageCount(pct1) < 2) {
    MessageDlg(QStringLiteral("You cannot undock the final docked map display"),
               MsgIcon::Information, MsgButtons::Ok);
    return;
  }
  const int page = TabUnderMenu();
  if (page < 0) return;
  auto* view = pct1->widget(page)->findChild<TTSSFrame1*>(QString(), Qt::FindDirectChildrenOnly);
  if (!view) return;
  pct1->setTabVisible(page, false);
  view->hide();
  // A window of its own, owned by the main window's panel so that it goes with the program.
  view->setParent(pnlMain, Qt::Window);
  view->setWindowTitle(pct1->tabText(page));
  view->show();
}

bool TfrmMockup03::DockMapView(TTSSFrame1& view)
{
  for (int i = 0; i < pct1->count(); ++i) {
    if (pct1->tabText(i) != view.windowTitle()) continue;
    QWidget* page = pct1->widget(i);
    view.hide();
    view.setWindowState(Qt::WindowNoState);
    view.setParent(page, Qt::Widget);
    page->layout()->addWidget(&view);
    pct1->setTabVisible(i, true);
    view.setGeometry(0, 0, page->width(), page->height());
    view.show();
    pct1->setCurrentIndex(i);
    return true;
  }
  return false;
}

void TfrmMockup03::mniRenameTabClick()
{
  const int page = TabUnderMenu();
  if (page < 0) return;
  const QString caption = pct1->tabText(page);
  pct1->setTabText(
      page, InputQuery("Rename Tab: " + caption, QStringLiteral("Type new Tab name:"), caption));
}

} // namespace vtr
