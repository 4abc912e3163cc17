/*
 * Lets the user edit a report's template in a dialog: pages as tabs, the current one on a canvas,
 * and the selected object's properties in boxes beside it. Changes go straight into the report's
 * template, with no copy to discard on closing. The canvas signals a selection or a moved object
 * and selectionChanged() fills the boxes; an edit in a box runs propertiesEdited(), which writes
 * them back. m_updating marks the times when code, not the user, changes the tabs or boxes.
 * Because the canvas holds a pointer into the template's pages, showPage() has to follow whatever
 * replaces or adds pages.
 */
#include "DesignerWindow.h"

#include "DesignerCanvas.h"
#include "Report.h"
#include "TemplateFile.h"

#include <ui/HandlerGuard.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {
namespace {

// The extension comes without its dot, which the pattern adds: "abc" gives "*.abc".
QString templateFilter(const QString &extension)
{
    return QStringLiteral("Plantilla de informe (*.%1)").arg(extension);
}

// Two decimals match the canvas, which rounds moved objects to hundredths. Negative values are
// allowed because an object may start left of its band; propertiesEdited() raises negative widths
// and heights to 0.
QDoubleSpinBox *mmBox(QWidget *parent, const QString &name)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(2);
    box->setRange(-1000, 5000);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

// Each item carries its enum value as an int in the item data. Reading and selecting go by that
// data, so the items can be listed in an order other than the enum's.
template<class E>
QComboBox *enumBox(QWidget *parent, const QString &name,
                   std::initializer_list<std::pair<E, const char *>> items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[value, text] : items)
        box->addItem(QString::fromUtf8(text), int(value));
    return box;
}

// A name not yet used in the template: Memo1, Memo2, ...
QString freeName(const ReportTemplate &t, const QString &prefix)
{
    // Objects, pages and bands share one set of names here. The lowest free number is taken, so
    // with Memo1 and Memo3 in use the answer is Memo2.
    for (int i = 1;; ++i) {
        QString name = prefix + QString::number(i);
        bool used = t.findObject(name) != nullptr;
        for (const auto &p : t.pages) {
            used = used || p.name == name;
            for (const auto &b : p.bands)
                used = used || b.name == name;
        }
        if (!used)
            return name;
    }
}

} // namespace

// The report must not be null and has to stay alive while the window is in use: only the pointer
// is kept, and each action goes through it.
DesignerWindow::DesignerWindow(Report *report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
{
    setObjectName(QStringLiteral("DesignerWindow"));
    setWindowTitle(QStringLiteral("Diseñador de informes"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setLayoutDirection(report->designerDefaults().rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    resize(1100, 750);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbDesigner"));
    auto add = [this](const QString &name, const QString &text,
                      const std::function<void()> &handler) {
        QAction *a = m_toolBar->addAction(text);
        a->setObjectName(name);
        // The handler is captured by value because the parameter is a reference that ends with the
        // call to add(), while the action runs it much later.
        connect(a, &QAction::triggered, this, [this, handler] { ui::guard(handler, this); });
        return a;
    };
    add(QStringLiteral("actAbrirPlantilla"), QStringLiteral("Abrir"), [this] {
        const QString ext = m_report->designerDefaults().templateExtension;
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir plantilla"),
                                                          {}, templateFilter(ext));
        if (!path.isEmpty())
            loadTemplate(path);
    });
    add(QStringLiteral("actGuardarPlantilla"), QStringLiteral("Guardar"), [this] {
        const QString ext = m_report->designerDefaults().templateExtension;
        QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar plantilla"), {},
                                                    templateFilter(ext));
        if (path.isEmpty())
            return;
        // Only a name typed without a suffix gets the template's own: "factura" is completed,
        // "factura.bak" is left as typed.
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + ext;
        saveTemplate(path);
    });
    m_toolBar->addSeparator();
    add(QStringLiteral("actNuevaPagina"), QStringLiteral("Nueva página"), [this] { addPage(); });
    auto *bandMenu = new QMenu(this);
    bandMenu->addAction(QStringLiteral("Encabezado de página"), this,
                        [this] { ui::guard([this] { addBand(BandType::PageHeader); }, this); });
    bandMenu->addAction(QStringLiteral("Datos"), this,
                        [this] { ui::guard([this] { addBand(BandType::MasterData); }, this); });
    bandMenu->addAction(QStringLiteral("Pie de página"), this,
                        [this] { ui::guard([this] { addBand(BandType::PageFooter); }, this); });
    auto *bandButton = new QToolButton(this);
    bandButton->setObjectName(QStringLiteral("btnNuevaBanda"));
    bandButton->setText(QStringLiteral("Nueva banda"));
    bandButton->setMenu(bandMenu);
    // The button has no action of its own, so a click opens the menu at once.
    bandButton->setPopupMode(QToolButton::InstantPopup);
    m_toolBar->addWidget(bandButton);
    add(QStringLiteral("actNuevoTexto"), QStringLiteral("Nuevo texto"), [this] { addMemo(); });
    add(QStringLiteral("actNuevaLinea"), QStringLiteral("Nueva línea"), [this] { addLine(); });
    add(QStringLiteral("actFuente"), QStringLiteral("Fuente"), [this] { chooseFont(); });
    add(QStringLiteral("actEliminar"), QStringLiteral("Eliminar"), [this] { deleteSelected(); });
    m_toolBar->addSeparator();
    m_toolBar->addAction(QStringLiteral("Cerrar"), this, &QDialog::accept)
        ->setObjectName(QStringLiteral("actCerrar"));

    m_pages = new QTabBar(this);
    m_pages->setObjectName(QStringLiteral("tabPaginas"));
    // The tab bar also signals when refreshPages() and showPage() change it; the flag keeps those
    // changes from calling showPage() again.
    connect(m_pages, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_updating)
            showPage(i);
    });
    m_canvas = new DesignerCanvas;
    auto *scroll = new QScrollArea(this);
    // The scroll area takes ownership of the canvas, which is why it was made without a parent.
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);

    auto *props = new QWidget(this);
    props->setMinimumWidth(280);
    m_name = new QLineEdit(props);
    m_name->setObjectName(QStringLiteral("edtNombre"));
    m_text = new QPlainTextEdit(props);
    m_text->setObjectName(QStringLiteral("edtTexto"));
    m_left = mmBox(props, QStringLiteral("spnIzquierda"));
    m_top = mmBox(props, QStringLiteral("spnArriba"));
    m_width = mmBox(props, QStringLiteral("spnAncho"));
    m_height = mmBox(props, QStringLiteral("spnAlto"));
    m_hAlign = enumBox<HAlign>(props, QStringLiteral("cmbAlineacion"),
                               {{HAlign::Left, "Izquierda"},
                                {HAlign::Center, "Centro"},
                                {HAlign::Right, "Derecha"},
                                {HAlign::Justify, "Justificado"}});
    m_vAlign = enumBox<VAlign>(
        props, QStringLiteral("cmbAlineacionVertical"),
        {{VAlign::Top, "Arriba"}, {VAlign::Center, "Centro"}, {VAlign::Bottom, "Abajo"}});
    m_stretch = enumBox<StretchMode>(props, QStringLiteral("cmbEstirar"),
                                     {{StretchMode::None, "No estirar"},
                                      {StretchMode::ActualHeight, "Altura del texto"},
                                      {StretchMode::MaxHeight, "Hasta el fondo de la banda"}});
    m_shift = enumBox<ShiftMode>(props, QStringLiteral("cmbDesplazar"),
                                 {{ShiftMode::Never, "No desplazar"},
                                  {ShiftMode::Always, "Siempre"},
                                  {ShiftMode::WhenOverlapped, "Al ser solapado"}});
    m_fontLabel = new QLabel(props);
    m_fontLabel->setObjectName(QStringLiteral("lblFuente"));
    auto *form = new QFormLayout(props);
    form->addRow(QStringLiteral("Nombre:"), m_name);
    form->addRow(QStringLiteral("Texto:"), m_text);
    form->addRow(QStringLiteral("Izquierda:"), m_left);
    form->addRow(QStringLiteral("Arriba:"), m_top);
    form->addRow(QStringLiteral("Ancho:"), m_width);
    form->addRow(QStringLiteral("Alto:"), m_height);
    form->addRow(QStringLiteral("Alineación:"), m_hAlign);
    form->addRow(QStringLiteral("Vertical:"), m_vAlign);
    form->addRow(QStringLiteral("Estirar:"), m_stretch);
    form->addRow(QStringLiteral("Desplazar:"), m_shift);
    form->addRow(QStringLiteral("Fuente:"), m_fontLabel);

    // editingFinished comes on Enter or when the focus leaves, so half-typed numbers do not reach
    // the object.
    for (QDoubleSpinBox *box : {m_left, m_top, m_width, m_height})
        connect(box, &QDoubleSpinBox::editingFinished, this, &DesignerWindow::propertiesEdited);
    // activated is sent only for a choice of the user, not when selectionChanged() sets the index.
    for (QComboBox *box : {m_hAlign, m_vAlign, m_stretch, m_shift})
        connect(box, &QComboBox::activated, this, &DesignerWindow::propertiesEdited);
    connect(m_name, &QLineEdit::editingFinished, this, &DesignerWindow::propertiesEdited);
    // textChanged follows each keystroke, so the canvas shows the text as it is typed. It is also
    // sent when code sets the text, which m_updating has to mask.
    connect(m_text, &QPlainTextEdit::textChanged, this, &DesignerWindow::propertiesEdited);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &DesignerWindow::selectionChanged);
    // A moved or resized object keeps its selection, so the same slot is used to load its new
    // geometry into the boxes.
    connect(m_canvas, &DesignerCanvas::objectChanged, this, &DesignerWindow::selectionChanged);
    connect(m_canvas, &DesignerCanvas::editTextRequested, this, &DesignerWindow::editText);

    auto *body = new QHBoxLayout;
    body->addWidget(scroll, 1);
    body->addWidget(props);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_pages);
    layout->addLayout(body, 1);
    refreshPages();
    // Comes after the boxes and connections are made: setPage() signals a selection change, and
    // that first run of selectionChanged() disables the boxes while nothing is selected.
    showPage(0);
}

DesignerWindow::~DesignerWindow()
{
    // A property box losing the focus as the window's children go finishes its editing: by
    // then nothing of this window may answer it.
    for (QWidget *box : std::initializer_list<QWidget *> {m_name, m_left, m_top, m_width, m_height})
        disconnect(box, nullptr, this, nullptr);
}

// Only rebuilds the tabs. Removing and adding them moves the current index, which would show pages
// from a half-built bar without the flag. The canvas keeps its old page pointer, so callers go on
// to showPage().
void DesignerWindow::refreshPages()
{
    m_updating = true;
    while (m_pages->count() > 0)
        m_pages->removeTab(0);
    for (const auto &page : m_report->reportTemplate().pages)
        m_pages->addTab(page.name);
    m_updating = false;
}

// Out-of-range numbers are brought to the nearest page: with three pages, -1 shows page 0 and 7
// shows page 2. A template without pages leaves the canvas empty and m_currentPage as it was.
void DesignerWindow::showPage(int page)
{
    auto &pages = m_report->reportTemplate().pages;
    if (pages.empty()) {
        m_canvas->setPage(nullptr);
        return;
    }
    m_currentPage = std::clamp(page, 0, int(pages.size()) - 1);
    m_updating = true;
    m_pages->setCurrentIndex(m_currentPage);
    // Cleared before setPage(), whose signal runs selectionChanged(); that sets and clears the
    // flag itself.
    m_updating = false;
    m_canvas->setPage(&pages[m_currentPage]);
}

// Makes a page from the report's designer defaults, shows it and returns its index.
int DesignerWindow::addPage()
{
    const DesignerDefaults &d = m_report->designerDefaults();
    ReportTemplate &t = m_report->reportTemplate();
    ReportPage page;
    page.name = freeName(t, QStringLiteral("Page"));
    page.setPaperSizeCode(d.paperSizeCode);
    page.landscape = d.landscape;
    page.margins = d.margins;
    t.pages.push_back(std::move(page));
    refreshPages();
    // Adding to the list may have moved the other pages in memory, so the canvas must get a fresh
    // pointer before it is used again.
    showPage(int(t.pages.size()) - 1);
    return m_currentPage;
}

// Adds to the page on the canvas, or to a new one if there is none. The new band ends up selected,
// so a memo or line added next goes into it.
int DesignerWindow::addBand(BandType type)
{
    ReportPage *page = m_canvas->page();
    if (!page)
        page = &m_report->reportTemplate().pages[addPage()];
    ReportBand band;
    band.type = type;
    const QString prefix = type == BandType::PageHeader ? QStringLiteral("PageHeader")
        : type == BandType::PageFooter                  ? QStringLiteral("PageFooter")
                                                        : QStringLiteral("MasterData");
    band.name = freeName(m_report->reportTemplate(), prefix);
    band.height = type == BandType::MasterData ? 20 : 10;
    // Headers go on top and footers at the end, as they print.
    auto &bands = page->bands;
    auto at = bands.end();
    if (type == BandType::PageHeader)
        at = bands.begin();
    else if (type == BandType::MasterData)
        at = std::find_if(bands.begin(), bands.end(),
                          [](const ReportBand &b) { return b.type == BandType::PageFooter; });
    // Taken before the insertion, which invalidates the iterator.
    const int index = int(at - bands.begin());
    bands.insert(at, std::move(band));
    // Setting the same page again makes the canvas grow by the new band. It also clears the
    // selection, so select() has to come after it.
    m_canvas->setPage(page);
    m_canvas->select({index, -1});
    return index;
}

// Puts an empty text box of 40 by 5 mm in the top-left corner of a band, making a page and a data
// band first if needed. The returned pointer is good only until the band's objects are next added
// to or removed.
ReportObject *DesignerWindow::addMemo()
{
    if (!m_canvas->page() || m_canvas->page()->bands.empty())
        addBand(BandType::MasterData);
    // With nothing selected the band index is -1, and the object goes into the first band.
    int band = std::max(0, m_canvas->selection().band);
    const DesignerDefaults &d = m_report->designerDefaults();
    ReportObject memo =
        ReportObject::memo(freeName(m_report->reportTemplate(), QStringLiteral("Memo")),
                           QRectF(0, 0, 40, 5), QString(), d.font);
    auto &objects = m_canvas->page()->bands[band].objects;
    objects.push_back(std::move(memo));
    m_canvas->select({band, int(objects.size()) - 1});
    m_canvas->update();
    return &objects.back();
}

ReportObject *DesignerWindow::addLine()
{
    if (!m_canvas->page() || m_canvas->page()->bands.empty())
        addBand(BandType::MasterData);
    int band = std::max(0, m_canvas->selection().band);
    auto &objects = m_canvas->page()->bands[band].objects;
    // A rectangle of height 0 makes a horizontal line, here 50 mm long.
    objects.push_back(ReportObject::line(
        freeName(m_report->reportTemplate(), QStringLiteral("Line")), QRectF(0, 0, 50, 0)));
    m_canvas->select({band, int(objects.size()) - 1});
    m_canvas->update();
    return &objects.back();
}

// Removes the selected object, or the whole band with its objects when the band itself is
// selected. With no selection nothing happens; pages are not removed here.
void DesignerWindow::deleteSelected()
{
    const auto sel = m_canvas->selection();
    ReportBand *band = m_canvas->selectedBand();
    if (!band)
        return;
    if (m_canvas->selectedObject())
        band->objects.erase(band->objects.begin() + sel.object);
    else
        m_canvas->page()->bands.erase(m_canvas->page()->bands.begin() + sel.band);
    // After the removal the old indexes may point at the neighbour that moved up, so the selection
    // is cleared.
    m_canvas->select({});
    // The same page is set again for its size: the canvas shrinks when a band has gone.
    m_canvas->setPage(m_canvas->page());
}

void DesignerWindow::setSelectedText(const QString &text)
{
    if (ReportObject *o = m_canvas->selectedObject()) {
        o->text = text;
        m_canvas->update();
        // The object was changed behind the canvas's back, which sends no signal for it, so the
        // boxes are reloaded by hand.
        selectionChanged();
    }
}

void DesignerWindow::setSelectedFont(const FontSpec &font)
{
    if (ReportObject *o = m_canvas->selectedObject()) {
        o->font = font;
        m_canvas->update();
        selectionChanged();
    }
}

void DesignerWindow::setSelectedGeometry(const QRectF &geometry)
{
    if (ReportObject *o = m_canvas->selectedObject()) {
        o->geometry = geometry;
        m_canvas->update();
        selectionChanged();
    }
}

// Between replacing the template and showPage() the canvas may still hold a page of the old one,
// so nothing that paints or reads the canvas may come between. Unsaved changes are replaced
// without a question.
void DesignerWindow::loadTemplate(const QString &path)
{
    m_report->setReportTemplate(TemplateFile::load(path));
    refreshPages();
    showPage(0);
}

void DesignerWindow::saveTemplate(const QString &path)
{
    TemplateFile::save(m_report->reportTemplate(), path);
}

// Loads the selected object into the boxes and enables those that apply to it: name and geometry
// for every object, text, alignment, stretch and shift only for memos and system texts.
void DesignerWindow::selectionChanged()
{
    // Set before anything else. Disabling a box that has the focus can finish its edit, and
    // setPlainText() sends textChanged while the alignment boxes still show the previous object;
    // without the flag propertiesEdited() would write those old values into the new one.
    m_updating = true;
    const ReportObject *o = m_canvas->selectedObject();
    const bool isText = o && (o->kind == ObjectKind::Memo || o->kind == ObjectKind::SystemText);
    for (QWidget *w : std::initializer_list<QWidget *> {m_name, m_left, m_top, m_width, m_height})
        w->setEnabled(o != nullptr);
    for (QWidget *w :
         std::initializer_list<QWidget *> {m_text, m_hAlign, m_vAlign, m_stretch, m_shift})
        w->setEnabled(isText);
    if (o) {
        m_name->setText(o->name);
        m_left->setValue(o->geometry.left());
        m_top->setValue(o->geometry.top());
        m_width->setValue(o->geometry.width());
        m_height->setValue(o->geometry.height());
    }
    if (isText) {
        // Setting the text again would put the cursor back to the start and drop the undo history,
        // so equal text is left alone.
        if (m_text->toPlainText() != o->text)
            m_text->setPlainText(o->text);
        m_hAlign->setCurrentIndex(m_hAlign->findData(int(o->hAlign)));
        m_vAlign->setCurrentIndex(m_vAlign->findData(int(o->vAlign)));
        m_stretch->setCurrentIndex(m_stretch->findData(int(o->stretchMode)));
        m_shift->setCurrentIndex(m_shift->findData(int(o->shiftMode)));
        // A bold font of 10 points reads "Arial, 10 pt, negrita"; the last two places stay empty
        // for a plain one.
        m_fontLabel->setText(QStringLiteral("%1, %2 pt%3%4")
                                 .arg(o->font.family)
                                 .arg(o->font.pointSize)
                                 .arg(o->font.bold ? QStringLiteral(", negrita") : QString(),
                                      o->font.italic ? QStringLiteral(", cursiva") : QString()));
    } else {
        m_text->clear();
        m_fontLabel->clear();
    }
    m_updating = false;
}

// Writes all the boxes at once, whichever was edited. Geometry therefore comes back as the boxes
// hold it, with two decimals: a left of 12.3456 is stored as 12.35 after an edit of any other
// property.
void DesignerWindow::propertiesEdited()
{
    if (m_updating)
        return;
    ReportObject *o = m_canvas->selectedObject();
    if (!o)
        return;
    // A blank name is ignored and the object keeps the one it had; spaces around a name are cut
    // off.
    if (!m_name->text().trimmed().isEmpty())
        o->name = m_name->text().trimmed();
    o->geometry = QRectF(m_left->value(), m_top->value(), std::max(0.0, m_width->value()),
                         std::max(0.0, m_height->value()));
    if (o->kind == ObjectKind::Memo || o->kind == ObjectKind::SystemText) {
        o->text = m_text->toPlainText();
        o->hAlign = HAlign(m_hAlign->currentData().toInt());
        o->vAlign = VAlign(m_vAlign->currentData().toInt());
        o->stretchMode = StretchMode(m_stretch->currentData().toInt());
        o->shiftMode = ShiftMode(m_shift->currentData().toInt());
    }
    // Only the canvas is refreshed. The boxes are not reloaded, so the one being typed in is not
    // changed under the user.
    m_canvas->update();
}

void DesignerWindow::chooseFont()
{
    ReportObject *o = m_canvas->selectedObject();
    // Lines and pictures show no text in a font of their own, so the dialog is not opened for
    // them.
    if (!o || o->kind == ObjectKind::Line || o->kind == ObjectKind::Picture)
        return;
    QFont initial(o->font.family);
    initial.setPointSizeF(o->font.pointSize);
    initial.setBold(o->font.bold);
    initial.setItalic(o->font.italic);
    initial.setUnderline(o->font.underline);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, this, QStringLiteral("Fuente"));
    if (!ok)
        return;
    // Starts from the object's own font so that what QFont does not hold, such as the colour, is
    // kept.
    FontSpec spec = o->font;
    spec.family = chosen.family();
    spec.pointSize = chosen.pointSizeF();
    spec.bold = chosen.bold();
    spec.italic = chosen.italic();
    spec.underline = chosen.underline();
    setSelectedFont(spec);
}

// Asks for the text in a dialog headed by the object's name. The canvas requests this on a double
// click and has already left out lines and pictures.
void DesignerWindow::editText()
{
    ReportObject *o = m_canvas->selectedObject();
    if (!o)
        return;
    bool ok = false;
    const QString text =
        QInputDialog::getMultiLineText(this, QStringLiteral("Texto"), o->name, o->text, &ok);
    // ok tells a cancelled dialog from a text emptied on purpose, which is stored.
    if (ok)
        setSelectedText(text);
}

} // namespace report
