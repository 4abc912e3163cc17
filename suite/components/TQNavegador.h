#pragma once

#include <data/DataSource.h>

#include <QFlags>
#include <QStringList>
#include <QWidget>

#include <functional>

class QToolButton;

// The record navigator: a row of buttons that move through and change the records of its data
// source's dataset. Which buttons show is VisibleButtons; each is enabled only when its action
// makes sense (no "previous" on the first row, post and cancel only while editing). Delete asks
// for confirmation. The buttons are found by object name: nbFirst, nbPrior, nbNext, nbLast,
// nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh.
class TQNavegador : public QWidget, private data::DataLink
{
    Q_OBJECT
public:
    enum Button : unsigned {
        nbFirst = 1u << 0,
        nbPrior = 1u << 1,
        nbNext = 1u << 2,
        nbLast = 1u << 3,
        nbInsert = 1u << 4,
        nbDelete = 1u << 5,
        nbEdit = 1u << 6,
        nbPost = 1u << 7,
        nbCancel = 1u << 8,
        nbRefresh = 1u << 9,
    };
    Q_DECLARE_FLAGS(Buttons, Button)
    static constexpr unsigned kAllButtons = 0x3FF;
    static constexpr unsigned kMoveButtons = nbFirst | nbPrior | nbNext | nbLast;

    explicit TQNavegador(QWidget *parent = nullptr);

    data::DataSource *dataSource() const { return linkedSource(); }
    void setDataSource(data::DataSource *source);

    Buttons VisibleButtons() const { return m_visible; }
    void setVisibleButtons(Buttons buttons);
    bool Flat() const { return m_flat; }
    void setFlat(bool flat);
    // Tooltips of the buttons in the order of Button; an empty list gives the standard ones.
    QStringList Hints() const { return m_hints; }
    void setHints(const QStringList &hints);
    // Whether delete asks first (it does unless told otherwise), naming the record by its key.
    bool ConfirmDelete = true;
    static QString deleteConfirmation(const data::ClientDataSet &ds);

    QToolButton *button(Button which) const;

    // Runs the action of a button, as a click does (inside the handler guard).
    void btnClick(Button which);

    // Before the action: may throw rtl::Abort to stop it. After it: the click event.
    std::function<void(Button)> beforeAction;
    std::function<void(Button)> onClick;

    // Enables the buttons for the dataset's present position and state.
    void updateButtons();

protected:
    // With the focus on the navigator: Home/End first and last, the arrows and Page Up/Down
    // prior and next.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void activeChanged(bool) override { updateButtons(); }
    void dataSetChanged() override { updateButtons(); }
    void recordChanged(data::Field *) override { updateButtons(); }
    void dataSetScrolled(int) override { updateButtons(); }
    void stateChanged() override { updateButtons(); }

    void doAction(Button which);
    void deleteRecord(data::ClientDataSet &ds);
    void relayout();

    Buttons m_visible = Buttons(kAllButtons);
    bool m_flat = false;
    QStringList m_hints;
    QList<QToolButton *> m_buttons;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TQNavegador::Buttons)
