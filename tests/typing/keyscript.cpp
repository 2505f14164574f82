// A person at the keyboard, for the launcher as the end-to-end tests run it
// (kv_launcher_typed: the shipped launcher's main with this file). When the
// widget application starts, the environment variable KV_KEY_SCRIPT names a
// script (UTF-8, one step a line, fields separated by TAB) that works the
// launcher's modal dialogs the way a user does: mouse clicks on controls and key
// presses into the control that has the focus, delivered through the
// application as the window system delivers them.
//
//   DIALOG <caption>   the steps up to the next DIALOG line are for the next
//                      modal window with this caption; they start once it shows
//   CLICK <id>         a left click in the middle of the control with that id
//   TYPE <text>        the characters one by one (press and release each)
//   KEY <name>         Tab, Backtab, Return, Escape, Space, Backspace, Up, Down,
//                      Home, End, SelectAll (Ctrl+A)
//   SHOW <id>          writes the control's state to the log: its shown text
//                      (what the screen shows: a password edit shows no clear
//                      text) and whether it is read-only, checked or not,
//                      enabled or not
//
// KV_KEY_LOG names a log (UTF-8): "DIALOG<TAB>caption" for every modal window
// that shows, "SHOW<TAB>id<TAB>state" for SHOW steps, "TYPED<TAB>n" with the
// number of characters of a TYPE step (never the characters), "UNEXPECTED<TAB>
// caption" for a modal window no script block was left for, which then gets an
// Escape so that a run never hangs on it, and "MISSING<TAB>id" for a step whose
// control is not there.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Step {
    QString verb, arg;
};
struct Block {
    QString caption;
    std::vector<Step> steps;
};

class KeyScript : public QObject {
public:
    KeyScript(std::deque<Block> blocks, QString log) : blocks_(std::move(blocks)), log_(std::move(log)) {}

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->isModal() && !seen_.contains(w)) {
                seen_.append(w);
                QPointer<QWidget> window(w);
                QTimer::singleShot(0, this, [this, window] {
                    if (window)
                        Begin(window);
                });
            }
        }
        return false;
    }

private:
    void Log(const QString& line)
    {
        QFile f(log_);
        if (log_.isEmpty() || !f.open(QIODevice::Append | QIODevice::Text))
            return;
        f.write((line + "\n").toUtf8());
    }

    void Begin(QWidget* window)
    {
        const QString caption = window->windowTitle();
        Log("DIALOG\t" + caption);
        if (blocks_.empty() || blocks_.front().caption != caption) {
            Log("UNEXPECTED\t" + caption);
            Press(window, Qt::Key_Escape);
            return;
        }
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        Run(QPointer<QWidget>(window), std::make_shared<Block>(std::move(block)), 0);
    }

    // One step, then the next once the events of this one are through.
    void Run(QPointer<QWidget> window, std::shared_ptr<Block> block, size_t i)
    {
        if (!window || i >= block->steps.size())
            return;
        Do(window, block->steps[i]);
        QTimer::singleShot(0, this, [this, window, block, i] { Run(window, block, i + 1); });
    }

    QWidget* Control(QWidget* window, int id)
    {
        for (QWidget* c : window->findChildren<QWidget*>()) {
            const QVariant v = c->property("kvControlId");
            if (v.isValid() && v.toInt() == id)
                return c;
        }
        return nullptr;
    }

    static QWidget* Target(QWidget* window)
    {
        QWidget* f = QApplication::focusWidget();
        return f ? f : window;
    }

    static void Press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(w, &release);
    }

    void Do(QWidget* window, const Step& s)
    {
        if (s.verb == "CLICK" || s.verb == "SHOW") {
            QWidget* c = Control(window, s.arg.toInt());
            if (!c) {
                Log("MISSING\t" + s.arg);
                return;
            }
            if (s.verb == "SHOW") {
                Log("SHOW\t" + s.arg + "\t" + State(c));
                return;
            }
            // As the window system does for a click: the focus first, by the
            // control's policy, then the press and the release in its middle.
            if (c->isEnabled() && (c->focusPolicy() & Qt::ClickFocus))
                c->setFocus(Qt::MouseFocusReason);
            // A check box or radio button is hit on its box, whatever its width.
            const bool box = qobject_cast<QAbstractButton*>(c) && !qobject_cast<QPushButton*>(c);
            const QPointF at(box ? c->height() / 2.0 : c->width() / 2.0, c->height() / 2.0);
            const QPointF global = c->mapToGlobal(at);
            QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(c, &down);
            QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(c, &up);
        } else if (s.verb == "TYPE") {
            for (const QChar ch : s.arg) {
                const int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
                Press(Target(window), key, Qt::NoModifier, QString(ch));
            }
            Log("TYPED\t" + QString::number(s.arg.size()));
        } else if (s.verb == "KEY") {
            static const struct {
                const char* name;
                int key;
                Qt::KeyboardModifiers mods;
            } keys[] = {{"Tab", Qt::Key_Tab, Qt::NoModifier},         {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier},
                        {"Return", Qt::Key_Return, Qt::NoModifier},   {"Escape", Qt::Key_Escape, Qt::NoModifier},
                        {"Space", Qt::Key_Space, Qt::NoModifier},     {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
                        {"Up", Qt::Key_Up, Qt::NoModifier},           {"Down", Qt::Key_Down, Qt::NoModifier},
                        {"Home", Qt::Key_Home, Qt::NoModifier},       {"End", Qt::Key_End, Qt::NoModifier},
                        {"SelectAll", Qt::Key_A, Qt::ControlModifier}};
            for (const auto& k : keys)
                if (s.arg == k.name) {
                    const QString text = k.key == Qt::Key_Space    ? QString(" ")
                                         : k.key == Qt::Key_Return ? QString("\r")
                                                                   : QString();
                    Press(Target(window), k.key, k.mods, text);
                    return;
                }
            Log("MISSING\tkey " + s.arg);
        }
    }

    static QString State(QWidget* c)
    {
        QString s;
        if (auto* e = qobject_cast<QLineEdit*>(c))
            s = "text=" + e->displayText() + (e->isReadOnly() ? " readonly" : "");
        else if (auto* b = qobject_cast<QAbstractButton*>(c))
            s = b->isChecked() ? "checked" : "unchecked";
        else if (auto* cb = qobject_cast<QComboBox*>(c))
            s = "text=" + cb->currentText();
        else if (auto* l = qobject_cast<QLabel*>(c))
            s = "text=" + l->text();
        return s + (c->isEnabled() ? " enabled" : " disabled");
    }

    std::deque<Block> blocks_;
    QString log_;
    QList<QWidget*> seen_;
};

std::deque<Block> ReadScript(const QString& path)
{
    std::deque<Block> blocks;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return blocks;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype tab = line.indexOf('\t');
        const QString verb = tab < 0 ? line : line.left(tab);
        const QString arg = tab < 0 ? QString() : line.mid(tab + 1);
        if (verb == "DIALOG")
            blocks.push_back(Block{arg, {}});
        else if (!blocks.empty() && !verb.isEmpty())
            blocks.back().steps.push_back(Step{verb, arg});
    }
    return blocks;
}

void InstallKeyScript()
{
    const char* script = std::getenv("KV_KEY_SCRIPT");
    if (!script || !*script)
        return;
    const char* log = std::getenv("KV_KEY_LOG");
    auto* driver = new KeyScript(ReadScript(QString::fromUtf8(script)), log ? QString::fromUtf8(log) : QString());
    driver->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(driver);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallKeyScript)
