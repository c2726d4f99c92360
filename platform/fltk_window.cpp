// The window layer on an X display. Each form gets one window, built the
// first time the form is shown: decorations first (so they lie under the
// controls), then one view per control. A view copies the control's state
// into its widget (sync) before the program waits for the user and whenever
// the program repaints the form, and turns what the user does to the widget
// into a queued user action; the form's state changes only when the program
// takes that action, as on the terminal.

#include "platform/fltk_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/path.h"

namespace platform::ui {

namespace {

// The size of the windows' text, in pixels.
constexpr Fl_Fontsize kTextSize = 12;
// How often, at most, a program busy with other work lets the windows
// handle their events.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// How long, and at what pace, a start keeps asking a display that refuses
// the connection.
constexpr auto kConnectPatience = std::chrono::milliseconds(1000);
constexpr auto kConnectRetryPause = std::chrono::milliseconds(50);

Fl_Color fl_colour(uint32_t rgb) {
  return fl_rgb_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8), static_cast<uchar>(rgb));
}

Fl_Align fl_align(Align a) {
  switch (a) {
    case Align::Centre:
      return FL_ALIGN_CENTER;
    case Align::Right:
      return FL_ALIGN_RIGHT;
    case Align::Left:
      break;
  }
  return FL_ALIGN_LEFT;
}

// An image in the four-byte RGBA form FLTK draws; the pixels live as long as it.
class Picture {
 public:
  explicit Picture(const Image& image) : bytes_(static_cast<size_t>(image.width) * image.height * 4) {
    for (size_t i = 0; i < image.pixels.size() && i * 4 + 3 < bytes_.size(); ++i) {
      uint32_t p = image.pixels[i];
      bytes_[i * 4] = static_cast<uchar>(p >> 16);
      bytes_[i * 4 + 1] = static_cast<uchar>(p >> 8);
      bytes_[i * 4 + 2] = static_cast<uchar>(p);
      bytes_[i * 4 + 3] = static_cast<uchar>(p >> 24);
    }
    rgb_ = std::make_unique<Fl_RGB_Image>(bytes_.data(), image.width, image.height, 4);
  }
  Fl_RGB_Image* get() const { return rgb_.get(); }

 private:
  std::vector<uchar> bytes_;
  std::unique_ptr<Fl_RGB_Image> rgb_;
};

// Text that comes from the program or the user is drawn as it is: no
// '@' symbols, no '&' underlines.
class TextBox : public Fl_Box {
 public:
  TextBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  std::string text;
  Fl_Align textAlign = FL_ALIGN_LEFT;
  void draw() override {
    draw_box();
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    int inset = box() == FL_NO_BOX ? 0 : 3;
    fl_push_clip(x() + inset, y(), w() - 2 * inset, h());
    fl_draw(text.c_str(), x() + inset, y(), w() - 2 * inset, h(), textAlign | FL_ALIGN_INSIDE, nullptr, 0);
    fl_pop_clip();
  }
  int handle(int) override { return 0; }
};

// A frame with its title set into the top line, around a group of controls.
void draw_titled_frame(int x, int y, int w, int h, const std::string& title, Fl_Color titleColour, Fl_Color back) {
  fl_font(FL_HELVETICA, kTextSize);
  int top = y + fl_height() / 2;
  fl_draw_box(FL_ENGRAVED_FRAME, x, top, w, h - (top - y), back);
  if (title.empty()) return;
  int tw = static_cast<int>(fl_width(title.c_str()));
  fl_color(back);
  fl_rectf(x + 6, y, tw + 6, fl_height());
  fl_color(titleColour);
  fl_draw(title.c_str(), x + 9, y + fl_height() - fl_descent());
}

class FrameBox : public Fl_Widget {
 public:
  FrameBox(int x, int y, int w, int h, std::string title) : Fl_Widget(x, y, w, h), title_(std::move(title)) {}
  void draw() override { draw_titled_frame(x(), y(), w(), h(), title_, FL_FOREGROUND_COLOR, color()); }
  int handle(int) override { return 0; }

 private:
  std::string title_;
};

class FormWindow;

// One control's widget.
class View {
 public:
  View(FormWindow& window, Control& control) : window_(window), control_(control) {}
  virtual ~View() = default;
  Control& control() const { return control_; }
  virtual Fl_Widget* widget() const = 0;
  // Copies the control's state into the widget.
  virtual void sync() = 0;
  virtual std::string shown() const = 0;
  virtual int rows() const { return 0; }

 protected:
  void post(UserAction::Kind kind, const std::string& text = "", int index = -1);
  void syncVisible() {
    if (control_.visible && !widget()->visible()) widget()->show();
    if (!control_.visible && widget()->visible()) widget()->hide();
  }
  // Whether the control's `now` differs from what the widget was last given,
  // remembering it. A widget is set only when the program changed the
  // control, so that what the user is doing to it (a button held down, its
  // action not yet taken by the program) is not undone.
  template <class T>
  static bool changed(std::optional<T>& last, const T& now) {
    if (last.has_value() && *last == now) return false;
    last = now;
    return true;
  }

  // Calls `fn` when the widget does its callback.
  void connect(Fl_Widget* w, std::function<void()> fn) {
    handlers_.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
    w->callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
                handlers_.back().get());
  }

  FormWindow& window_;
  Control& control_;

 private:
  // The widgets' callbacks; they live as long as the view and its widgets.
  std::vector<std::unique_ptr<std::function<void()>>> handlers_;
};

class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(FltkBackend::Impl& backend, Form& form);
  ~FormWindow() override;
  Form& form() const { return form_; }
  void post(UserAction action);
  void syncAll();
  View* view(const std::string& name) const {
    for (const auto& v : views_)
      if (v->control().name == name) return v.get();
    return nullptr;
  }
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;

 private:
  void build();
  View* viewOf(Fl_Widget* w) const;
  Control* controlAt(int x, int y) const;

  FltkBackend::Impl& backend_;
  Form& form_;
  std::vector<std::unique_ptr<View>> views_;
  std::vector<std::unique_ptr<Picture>> pictures_;
  std::unique_ptr<Picture> icon_;
  std::string caption_;
  Control* pointed_ = nullptr;
  Control* focused_ = nullptr;
  Control* active_ = nullptr;
  bool placed_ = false;
};

void View::post(UserAction::Kind kind, const std::string& text, int index) {
  UserAction a;
  a.kind = kind;
  a.control = &control_;
  a.text = text;
  a.index = index;
  window_.post(std::move(a));
}

// ---- Views -----------------------------------------------------------------

class EditView : public View {
 public:
  EditView(FormWindow& w, Control& c) : View(w, c) {
    input_ = new Fl_Input(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    input_->copy_label(c.caption.c_str());
    input_->align(FL_ALIGN_TOP_LEFT);
    input_->when(FL_WHEN_CHANGED);
    connect(input_, [this] { post(UserAction::Kind::Type, input_->value()); });
  }
  Fl_Widget* widget() const override { return input_; }
  void sync() override {
    if (changed(text_, control_.text) && control_.text != input_->value()) input_->value(control_.text.c_str());
    syncVisible();
  }
  std::string shown() const override { return input_->value(); }

 private:
  Fl_Input* input_;
  std::optional<std::string> text_;
};

class ButtonView : public View {
 public:
  ButtonView(FormWindow& w, Control& c) : View(w, c) {
    const Bounds& b = c.bounds;
    button_ = c.defaultButton ? new Fl_Return_Button(b.x, b.y, b.w, b.h) : new Fl_Button(b.x, b.y, b.w, b.h);
    button_->copy_label(c.caption.c_str());
    if (c.cancelButton) button_->shortcut(FL_Escape);
    connect(button_, [this] { post(UserAction::Kind::Click); });
  }
  Fl_Widget* widget() const override { return button_; }
  void sync() override { syncVisible(); }
  std::string shown() const override { return button_->visible() ? button_->label() : ""; }

 private:
  Fl_Button* button_;
};

class CheckView : public View {
 public:
  CheckView(FormWindow& w, Control& c) : View(w, c) {
    box_ = new Fl_Check_Button(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    box_->copy_label(c.caption.c_str());
    connect(box_, [this] { post(UserAction::Kind::Click); });
  }
  Fl_Widget* widget() const override { return box_; }
  void sync() override {
    if (changed(checked_, control_.checked)) box_->value(control_.checked ? 1 : 0);
    Fl_Color c = fl_colour(control_.color);
    if (box_->labelcolor() != c) {
      box_->labelcolor(c);
      box_->redraw();
    }
    syncVisible();
  }
  std::string shown() const override { return box_->visible() ? (box_->value() ? "on" : "off") : ""; }

 private:
  Fl_Check_Button* box_;
  std::optional<bool> checked_;
};

// A radio group: its items in a titled frame.
class RadioGroupBox : public Fl_Group {
 public:
  RadioGroupBox(int x, int y, int w, int h, std::string title) : Fl_Group(x, y, w, h), title(std::move(title)) {}
  std::string title;
  void draw() override {
    if ((damage() & ~FL_DAMAGE_CHILD) != 0) {
      fl_color(color());
      fl_rectf(x(), y(), w(), h());
      draw_titled_frame(x(), y(), w(), h(), title, labelcolor(), color());
    }
    draw_children();
  }
};

class RadioView : public View {
 public:
  RadioView(FormWindow& w, Control& c) : View(w, c) {
    const Bounds& b = c.bounds;
    group_ = new RadioGroupBox(b.x, b.y, b.w, b.h, c.caption);
    fl_font(FL_HELVETICA, kTextSize);
    int top = b.y + fl_height() + 2;
    int step = c.items.empty() ? 0 : std::min(22, (b.h - (top - b.y) - 4) / static_cast<int>(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) {
      auto* r = new Fl_Round_Button(b.x + 8, top + static_cast<int>(i) * step, b.w - 12, step);
      r->type(FL_RADIO_BUTTON);
      r->copy_label(c.items[i].c_str());
      items_.push_back(r);
    }
    group_->end();
    for (size_t i = 0; i < items_.size(); ++i)
      connect(items_[i], [this, i] { post(UserAction::Kind::Select, "", static_cast<int>(i)); });
  }
  Fl_Widget* widget() const override { return group_; }
  void sync() override {
    if (changed(index_, control_.itemIndex))
      for (size_t i = 0; i < items_.size(); ++i) items_[i]->value(static_cast<int>(i) == control_.itemIndex ? 1 : 0);
    Fl_Color c = fl_colour(control_.color);
    if (group_->labelcolor() != c) {
      group_->labelcolor(c);
      for (Fl_Round_Button* r : items_) r->labelcolor(c);
      group_->redraw();
    }
    syncVisible();
  }
  std::string shown() const override {
    for (Fl_Round_Button* r : items_)
      if (r->value() != 0 && group_->visible()) return r->label();
    return "";
  }

 private:
  RadioGroupBox* group_;
  std::vector<Fl_Round_Button*> items_;
  std::optional<int> index_;
};

// The list of a combo box: a borderless window under the box that holds
// the pointer until an entry is chosen or the user clicks elsewhere.
class ListBrowser : public Fl_Hold_Browser {
 public:
  ListBrowser(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
  int rowHeight() const { return item_first() != nullptr ? item_height(item_first()) : kTextSize + 4; }
};

class DropDown : public Fl_Double_Window {
 public:
  DropDown(int w, int h) : Fl_Double_Window(w, h) {}
  ListBrowser* list = nullptr;
  int chosen = -1;
  int handle(int event) override {
    if (event == FL_PUSH &&
        (Fl::event_x() < 0 || Fl::event_y() < 0 || Fl::event_x() >= w() || Fl::event_y() >= h())) {
      hide();
      return 1;
    }
    if (event == FL_KEYBOARD) {
      if (Fl::event_key() == FL_Escape) {
        hide();
        return 1;
      }
      if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
        chosen = list->value() - 1;
        hide();
        return 1;
      }
    }
    return Fl_Double_Window::handle(event);
  }
};

class ComboView : public View {
 public:
  ComboView(FormWindow& w, Control& c) : View(w, c) {
    const Bounds& b = c.bounds;
    group_ = new Fl_Group(b.x, b.y, b.w, b.h);
    group_->copy_label(c.caption.c_str());
    group_->align(FL_ALIGN_TOP_LEFT);
    input_ = new Fl_Input(b.x, b.y, b.w - b.h, b.h);
    input_->when(FL_WHEN_CHANGED);
    arrow_ = new Fl_Button(b.x + b.w - b.h, b.y, b.h, b.h, "@-22>");
    arrow_->labelsize(kTextSize - 4);
    arrow_->clear_visible_focus();
    group_->end();
    group_->resizable(input_);
    connect(input_, [this] { post(UserAction::Kind::Type, input_->value()); });
    connect(arrow_, [this] { dropDown(); });
  }
  Fl_Widget* widget() const override { return group_; }
  void sync() override {
    if (changed(text_, control_.text) && control_.text != input_->value()) input_->value(control_.text.c_str());
    syncVisible();
  }
  std::string shown() const override { return group_->visible() ? input_->value() : ""; }
  int rows() const override {
    int n = static_cast<int>(control_.items.size());
    return control_.rows > 0 ? std::min(control_.rows, n) : std::min(n, 8);
  }

 private:
  void dropDown() {
    if (control_.items.empty()) return;
    Fl_Window* top = group_->window();
    int w = group_->w();
    DropDown popup(w, 10);
    popup.begin();
    auto* list = new ListBrowser(0, 0, w, 10);
    popup.end();
    list->format_char(0);  // entries are plain text
    list->textsize(kTextSize);
    for (const std::string& item : control_.items) list->add(item.c_str());
    int h = rows() * list->rowHeight() + 4;
    popup.size(w, h);
    list->size(w, h);
    popup.list = list;
    if (control_.itemIndex >= 0) {
      list->value(control_.itemIndex + 1);
      list->middleline(control_.itemIndex + 1);
    }
    list->callback([](Fl_Widget* wid, void* data) {
      auto* p = static_cast<DropDown*>(data);
      if (Fl::event() == FL_RELEASE || Fl::event() == FL_PUSH) {
        p->chosen = static_cast<ListBrowser*>(wid)->value() - 1;
        if (Fl::event() == FL_RELEASE) p->hide();
      }
    }, &popup);
    popup.clear_border();
    popup.set_override();
    popup.position(top->x() + group_->x(), top->y() + group_->y() + group_->h());
    popup.show();
    Fl::grab(&popup);
    while (popup.shown()) Fl::wait();
    Fl::grab(nullptr);
    input_->take_focus();
    if (popup.chosen >= 0) post(UserAction::Kind::Select, "", popup.chosen);
  }

  Fl_Group* group_;
  Fl_Input* input_;
  Fl_Button* arrow_;
  std::optional<std::string> text_;
};

class SpinView : public View {
 public:
  SpinView(FormWindow& w, Control& c) : View(w, c) {
    spinner_ = new Fl_Spinner(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    spinner_->copy_label(c.caption.c_str());
    spinner_->align(FL_ALIGN_TOP_LEFT);
    spinner_->type(FL_INT_INPUT);
    spinner_->step(1);
    spinner_->when(FL_WHEN_CHANGED);
    connect(spinner_, [this] {
      post(UserAction::Kind::Type, std::to_string(static_cast<int>(spinner_->value())));
    });
  }
  Fl_Widget* widget() const override { return spinner_; }
  void sync() override {
    if (spinner_->minimum() != control_.minValue || spinner_->maximum() != control_.maxValue)
      spinner_->range(control_.minValue, control_.maxValue);
    if (changed(value_, control_.value)) spinner_->value(control_.value);
    syncVisible();
  }
  std::string shown() const override {
    return spinner_->visible() ? std::to_string(static_cast<int>(spinner_->value())) : "";
  }

 private:
  Fl_Spinner* spinner_;
  std::optional<int> value_;
};

class LabelView : public View {
 public:
  LabelView(FormWindow& w, Control& c, bool panel) : View(w, c) {
    box_ = new TextBox(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    box_->box(panel ? FL_THIN_DOWN_BOX : FL_NO_BOX);
  }
  Fl_Widget* widget() const override { return box_; }
  void sync() override {
    Fl_Color c = fl_colour(control_.color);
    Fl_Align a = fl_align(control_.align);
    if (box_->text != control_.text || box_->labelcolor() != c || box_->textAlign != a) {
      box_->text = control_.text;
      box_->labelcolor(c);
      box_->textAlign = a;
      // A box without its own background leaves the old text to the parent.
      if (box_->box() == FL_NO_BOX && box_->parent() != nullptr)
        box_->parent()->damage(FL_DAMAGE_ALL, box_->x(), box_->y(), box_->w(), box_->h());
      box_->redraw();
    }
    syncVisible();
  }
  std::string shown() const override { return box_->visible() ? box_->text : ""; }

 private:
  TextBox* box_;
};

class MemoView : public View {
 public:
  MemoView(FormWindow& w, Control& c) : View(w, c), buffer_(std::make_unique<Fl_Text_Buffer>()) {
    display_ = new Fl_Text_Display(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    display_->buffer(buffer_.get());
    display_->textsize(kTextSize);
    display_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  }
  ~MemoView() override { display_->buffer(nullptr); }
  Fl_Widget* widget() const override { return display_; }
  void sync() override {
    if (shownText_ != control_.text) {
      buffer_->text(control_.text.c_str());
      display_->scroll(0, 0);
      shownText_ = control_.text;
    }
    syncVisible();
  }
  std::string shown() const override {
    if (!display_->visible()) return "";
    char* t = buffer_->text();
    std::string s = t;
    free(t);
    return s;
  }

 private:
  Fl_Text_Display* display_;
  std::unique_ptr<Fl_Text_Buffer> buffer_;
  std::string shownText_;
};

// A gauge: the filled part in the control's colour on black, the
// percentage in the middle in the opposite colour of what lies under it.
class GaugeBox : public Fl_Widget {
 public:
  GaugeBox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { box(FL_THIN_DOWN_BOX); }
  int percent = 0;
  Fl_Color bar = FL_GREEN;
  void draw() override {
    draw_box();
    int ix = x() + Fl::box_dx(box()), iy = y() + Fl::box_dy(box());
    int iw = w() - Fl::box_dw(box()), ih = h() - Fl::box_dh(box());
    int filled = iw * std::clamp(percent, 0, 100) / 100;
    fl_color(FL_BLACK);
    fl_rectf(ix, iy, iw, ih);
    fl_color(bar);
    fl_rectf(ix, iy, filled, ih);
    std::string text = std::to_string(percent) + "%";
    fl_font(FL_HELVETICA_BOLD, kTextSize);
    fl_push_clip(ix, iy, filled, ih);
    fl_color(FL_BLACK);
    fl_draw(text.c_str(), ix, iy, iw, ih, FL_ALIGN_CENTER, nullptr, 0);
    fl_pop_clip();
    fl_push_clip(ix + filled, iy, iw - filled, ih);
    fl_color(bar);
    fl_draw(text.c_str(), ix, iy, iw, ih, FL_ALIGN_CENTER, nullptr, 0);
    fl_pop_clip();
  }
  int handle(int) override { return 0; }
};

class GaugeView : public View {
 public:
  GaugeView(FormWindow& w, Control& c) : View(w, c) {
    gauge_ = new GaugeBox(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
  }
  Fl_Widget* widget() const override { return gauge_; }
  void sync() override {
    int span = control_.maxValue > control_.minValue ? control_.maxValue - control_.minValue : 100;
    int percent = (control_.value - control_.minValue) * 100 / span;
    Fl_Color c = fl_colour(control_.color);
    if (gauge_->percent != percent || gauge_->bar != c) {
      gauge_->percent = percent;
      gauge_->bar = c;
      gauge_->redraw();
    }
    syncVisible();
  }
  std::string shown() const override { return gauge_->visible() ? std::to_string(gauge_->percent) + "%" : ""; }

 private:
  GaugeBox* gauge_;
};

// A tab set along the bottom of a page: the chosen tab is joined to the
// page above it.
class TabStrip : public Fl_Widget {
 public:
  TabStrip(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  std::vector<std::string> items;
  int selected = -1;
  std::function<void(int)> onPick;
  void draw() override {
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    fl_font(FL_HELVETICA, kTextSize);
    std::vector<int> edges = tabEdges();
    for (size_t i = 0; i < items.size(); ++i) {
      int tx = edges[i], tw = edges[i + 1] - edges[i];
      bool on = static_cast<int>(i) == selected;
      int th = on ? h() - 2 : h() - 5;
      fl_color(on ? FL_BACKGROUND2_COLOR : fl_darker(color()));
      fl_rectf(tx, y(), tw, th);
      fl_color(FL_DARK3);
      fl_line(tx, y(), tx, y() + th);
      fl_line(tx, y() + th, tx + tw, y() + th);
      fl_line(tx + tw, y() + th, tx + tw, y());
      fl_color(FL_FOREGROUND_COLOR);
      fl_draw(items[i].c_str(), tx, y(), tw, th, FL_ALIGN_CENTER, nullptr, 0);
    }
  }
  int handle(int event) override {
    if (event != FL_PUSH) return event == FL_ENTER || event == FL_LEAVE ? 1 : 0;
    fl_font(FL_HELVETICA, kTextSize);
    std::vector<int> edges = tabEdges();
    for (size_t i = 0; i < items.size(); ++i) {
      if (Fl::event_x() >= edges[i] && Fl::event_x() < edges[i + 1]) {
        if (onPick) onPick(static_cast<int>(i));
        break;
      }
    }
    return 1;
  }

 private:
  // Where each tab starts, and where the last ends: each as wide as its
  // caption, the room left shared out so that the tabs fill the strip.
  std::vector<int> tabEdges() const {
    int text = 0;
    for (const std::string& item : items) text += static_cast<int>(fl_width(item.c_str()));
    int n = static_cast<int>(items.size());
    int spare = n == 0 ? 0 : std::max(0, w() - text) / n;
    std::vector<int> edges{x()};
    for (const std::string& item : items) edges.push_back(edges.back() + static_cast<int>(fl_width(item.c_str())) + spare);
    return edges;
  }
};

class TabView : public View {
 public:
  TabView(FormWindow& w, Control& c) : View(w, c) {
    tabs_ = new TabStrip(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
    tabs_->onPick = [this](int i) { post(UserAction::Kind::Select, "", i); };
  }
  Fl_Widget* widget() const override { return tabs_; }
  void sync() override {
    if (tabs_->items != control_.items || tabs_->selected != control_.itemIndex) {
      tabs_->items = control_.items;
      tabs_->selected = control_.itemIndex;
      tabs_->redraw();
    }
    syncVisible();
  }
  std::string shown() const override {
    if (!tabs_->visible() || tabs_->selected < 0 || tabs_->selected >= static_cast<int>(tabs_->items.size()))
      return "";
    return tabs_->items[static_cast<size_t>(tabs_->selected)];
  }

 private:
  TabStrip* tabs_;
};

}  // namespace

// ---- The back end's state ------------------------------------------------------

struct FltkBackend::Impl {
  struct Queued {
    Form* form;
    UserAction action;
  };
  std::map<const Form*, std::unique_ptr<FormWindow>> windows;
  std::deque<Queued> queue;
  std::chrono::steady_clock::time_point lastPump{};

  FormWindow* window(const Form& f) const {
    auto it = windows.find(&f);
    return it == windows.end() ? nullptr : it->second.get();
  }
  void syncShown();
  bool anyShown() const {
    for (const auto& [form, w] : windows)
      if (w->shown()) return true;
    return false;
  }
  bool take(Form& form, UserAction& action) {
    while (!queue.empty()) {
      Queued q = std::move(queue.front());
      queue.pop_front();
      // What the user did in another window than the one the program
      // listens to (one a modal form covers) is not taken.
      if (q.form != &form) continue;
      action = std::move(q.action);
      return true;
    }
    return false;
  }
};

namespace {

FormWindow::FormWindow(FltkBackend::Impl& backend, Form& form)
    : Fl_Double_Window(form.width, form.height), backend_(backend), form_(form) {
  build();
}

FormWindow::~FormWindow() {
  // Widgets go with the window (Fl_Group deletes its children); the views
  // only point at them.
  hide();
}

void FormWindow::build() {
  begin();
  for (const Decoration& d : form_.decorations) {
    const Bounds& b = d.bounds;
    switch (d.kind) {
      case Decoration::Kind::Text: {
        auto* t = new TextBox(b.x, b.y, b.w, b.h);
        t->box(FL_NO_BOX);
        t->text = d.text;
        t->textAlign = fl_align(d.align);
        break;
      }
      case Decoration::Kind::Frame:
        new FrameBox(b.x, b.y, b.w, b.h, d.text);
        break;
      case Decoration::Kind::Panel: {
        auto* p = new Fl_Box(b.x, b.y, b.w, b.h);
        p->box(FL_UP_BOX);
        break;
      }
      case Decoration::Kind::Picture:
        if (d.image != nullptr && d.image->width > 0 && d.image->height > 0) {
          pictures_.push_back(std::make_unique<Picture>(*d.image));
          auto* p = new Fl_Box(b.x, b.y, b.w, b.h);
          p->box(FL_NO_BOX);
          p->image(pictures_.back()->get());
        }
        break;
    }
  }
  for (const auto& owned : form_.controls()) {
    Control& c = *owned;
    if (c.bounds.empty()) continue;
    std::unique_ptr<View> v;
    switch (c.kind) {
      case ControlKind::Label:
        v = std::make_unique<LabelView>(*this, c, false);
        break;
      case ControlKind::Panel:
        v = std::make_unique<LabelView>(*this, c, true);
        break;
      case ControlKind::Edit:
        v = std::make_unique<EditView>(*this, c);
        break;
      case ControlKind::Button:
        v = std::make_unique<ButtonView>(*this, c);
        break;
      case ControlKind::CheckBox:
        v = std::make_unique<CheckView>(*this, c);
        break;
      case ControlKind::RadioGroup:
        v = std::make_unique<RadioView>(*this, c);
        break;
      case ControlKind::ComboBox:
        v = std::make_unique<ComboView>(*this, c);
        break;
      case ControlKind::SpinEdit:
        v = std::make_unique<SpinView>(*this, c);
        break;
      case ControlKind::Memo:
        v = std::make_unique<MemoView>(*this, c);
        break;
      case ControlKind::Gauge:
        v = std::make_unique<GaugeView>(*this, c);
        break;
      case ControlKind::TabSet:
        v = std::make_unique<TabView>(*this, c);
        break;
    }
    views_.push_back(std::move(v));
  }
  end();
  // The client area keeps its size: no resizing.
  size_range(form_.width, form_.height, form_.width, form_.height);
  if (form_.icon != nullptr && form_.icon->width > 0) {
    icon_ = std::make_unique<Picture>(*form_.icon);
    icon(icon_->get());
  }
  // The close box and Escape (when no cancel button takes it) close the form.
  callback([](Fl_Widget* w, void*) {
    UserAction a;
    a.kind = UserAction::Kind::Close;
    static_cast<FormWindow*>(w)->post(std::move(a));
  });
}

void FormWindow::post(UserAction action) { backend_.queue.push_back({&form_, std::move(action)}); }

void FormWindow::syncAll() {
  if (caption_ != form_.caption) {
    caption_ = form_.caption;
    copy_label(caption_.c_str());
  }
  if (!placed_) {
    position(form_.left, form_.top);
    placed_ = true;
  }
  for (const auto& v : views_) v->sync();
  // Only the window the user can act on takes the keyboard focus: giving
  // it to a window under a modal one would raise that window above it.
  Control* active = form_.activeControl();
  if (active != active_ && (Fl::modal() == nullptr || Fl::modal() == this)) {
    active_ = active;
    for (const auto& v : views_) {
      if (&v->control() == active && v->widget()->visible()) {
        v->widget()->take_focus();
        focused_ = active;
      }
    }
  }
}

View* FormWindow::viewOf(Fl_Widget* w) const {
  for (; w != nullptr && w != this; w = w->parent())
    for (const auto& v : views_)
      if (v->widget() == w) return v.get();
  return nullptr;
}

Control* FormWindow::controlAt(int x, int y) const {
  for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
    const Control& c = (*it)->control();
    const Bounds& b = c.bounds;
    if (c.visible && x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return &(*it)->control();
  }
  return nullptr;
}

int FormWindow::handle(int event) {
  int result = Fl_Double_Window::handle(event);
  if (event == FL_MOVE || event == FL_ENTER || event == FL_LEAVE) {
    Control* c = event == FL_LEAVE ? nullptr : controlAt(Fl::event_x(), Fl::event_y());
    if (c != pointed_) {
      pointed_ = c;
      UserAction a;
      a.kind = UserAction::Kind::Point;
      a.control = c;
      post(std::move(a));
    }
    if (event == FL_ENTER || event == FL_MOVE) result = 1;
  }
  // The user moved into another control (by mouse or by the Tab key).
  if (View* v = viewOf(Fl::focus())) {
    if (&v->control() != focused_) {
      focused_ = &v->control();
      UserAction a;
      a.kind = UserAction::Kind::Focus;
      a.control = focused_;
      post(std::move(a));
    }
  }
  return result;
}

void FormWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  // Where the user moved the window is where it was left.
  if (shown()) {
    form_.left = x;
    form_.top = y;
  }
}

}  // namespace

// ---- The back end --------------------------------------------------------------

void FltkBackend::Impl::syncShown() {
  for (auto& [form, w] : windows)
    if (w->shown()) w->syncAll();
}

bool FltkBackend::connectDisplay() {
  // One connection for the program's life, handed to the toolkit. Opening a
  // connection only to test the display and closing it again would let a
  // server that has no other client reset itself, and the toolkit's own
  // connection, made at that moment, would be refused.
  if (fl_display != nullptr) return true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  // A server that is resetting (its last client just left) refuses
  // connections for a moment: a refusal is tried again for a while before
  // the program does without a display.
  auto until = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    if (Display* d = XOpenDisplay(name)) {
      fl_open_display(d);
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kConnectRetryPause);
  }
}

FltkBackend::FltkBackend() : impl_(std::make_unique<Impl>()) {
  if (!connectDisplay()) throw std::runtime_error("no X display can be opened");
  FL_NORMAL_SIZE = kTextSize;
  // Message boxes close with one OK button.
  fl_close = "OK";
  Fl::scheme("gtk+");
  Fl::visible_focus(1);
}

FltkBackend::~FltkBackend() {
  impl_->windows.clear();
  Fl::check();
}

bool FltkBackend::nextAction(Form& form, bool wait, UserAction& action) {
  for (;;) {
    if (impl_->take(form, action)) return true;
    // The queue is empty, so the program has taken everything the user did:
    // what it changed since goes on screen before the user acts again.
    if (!wait) {
      auto now = std::chrono::steady_clock::now();
      if (now - impl_->lastPump < kPumpInterval) return false;
      impl_->lastPump = now;
      impl_->syncShown();
      Fl::check();
      return impl_->take(form, action);
    }
    impl_->syncShown();
    if (!impl_->anyShown()) return false;
    Fl::wait();
  }
}

void FltkBackend::repaint(const Form& form) {
  FormWindow* w = impl_->window(form);
  if (w == nullptr || !w->shown()) return;
  w->syncAll();
  Fl::flush();
}

void FltkBackend::shown(Form& form, bool modal) {
  FormWindow* w = impl_->window(form);
  if (w == nullptr) {
    auto made = std::make_unique<FormWindow>(*impl_, form);
    w = made.get();
    impl_->windows[&form] = std::move(made);
  }
  // A modal form takes all input until it goes; any other is an ordinary window.
  if (modal) w->set_modal();
  else w->clear_modal_states();
  w->syncAll();
  w->show();
  Fl::flush();
}

void FltkBackend::hidden(Form& form) {
  if (FormWindow* w = impl_->window(form)) w->hide();
}

void FltkBackend::destroyed(Form& form) { impl_->windows.erase(&form); }

void FltkBackend::messageBox(const std::string& text, BoxIcon icon) {
  fl_message_title(icon == BoxIcon::Error ? "Error" : icon == BoxIcon::Warning ? "Warning" : "Information");
  if (icon == BoxIcon::Information) fl_message("%s", text.c_str());
  else fl_alert("%s", text.c_str());
}

namespace {

// A dialog filter "Description|pattern|..." as the file chooser reads it:
// one "Description (pattern)" per tab-separated entry. "*.*" means every
// file, as "*" does here.
std::string chooser_filter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= filter.size()) {
    size_t bar = filter.find('|', p);
    parts.push_back(filter.substr(p, bar == std::string::npos ? std::string::npos : bar - p));
    if (bar == std::string::npos) break;
    p = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = parts[i];
    std::string pattern = parts[i + 1] == "*.*" ? "*" : parts[i + 1];
    size_t open = description.rfind('(');
    if (open != std::string::npos) description.erase(open);
    while (!description.empty() && description.back() == ' ') description.pop_back();
    if (!out.empty()) out += '\t';
    out += description + " (" + pattern + ")";
  }
  return out;
}

}  // namespace

bool FltkBackend::chooseFile(FileDialog& dialog) {
  std::string filter = chooser_filter(dialog.filter);
  Fl_File_Chooser chooser(current_dir().c_str(), filter.empty() ? nullptr : filter.c_str(), Fl_File_Chooser::SINGLE,
                          dialog.title.c_str());
  chooser.preview(0);
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* chosen = chooser.value();
  if (chosen == nullptr || *chosen == '\0') return false;
  dialog.fileName = chosen;
  return true;
}

int FltkBackend::screenWidth() const { return Fl::w(); }

int FltkBackend::screenHeight() const { return Fl::h(); }

std::string FltkBackend::shownText(const Form& form, const std::string& control) const {
  FormWindow* w = impl_->window(form);
  View* v = w == nullptr ? nullptr : w->view(control);
  return v == nullptr ? "" : v->shown();
}

unsigned long FltkBackend::windowId(const Form& form) const {
  FormWindow* w = impl_->window(form);
  return w == nullptr || !w->shown() ? 0 : static_cast<unsigned long>(fl_xid(w));
}

int FltkBackend::dropDownRows(const Form& form, const std::string& control) const {
  FormWindow* w = impl_->window(form);
  View* v = w == nullptr ? nullptr : w->view(control);
  return v == nullptr ? 0 : v->rows();
}

std::unique_ptr<Backend> open_window_backend() {
  if (!FltkBackend::connectDisplay()) return nullptr;
  return std::make_unique<FltkBackend>();
}

}  // namespace platform::ui
