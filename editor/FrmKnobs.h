#pragma once
// TFormKnobs: the knob-mode view. It covers the display area of the editor
// with 27 knobs, three per envelope (the low, middle and high point of each
// curve), each with a value label. The editor glue binds the knobs and fills
// the labels; this form lays them out, finds a knob's label by its Tag
// (envelope x 10 + point), shows and hides itself on two posted messages and
// returns to the graphic view with its "Gfx" button.

#include <cstdint>

#include "gfx/GraphicButton.h"
#include "gfx/GraphicCanvas.h"
#include "gfx/GraphicKnob.h"
#include "gfx/GraphicLabel.h"

class TFormKnobs : public TVCLForm {
public:
  static constexpr int kEnvelopes = 9, kPoints = 3, kLabelSlots = 90;
  // Messages the editor glue posts: hide and show.
  static constexpr uint32_t kMsgHide = 5120, kMsgShow = 5121;

  explicit TFormKnobs(TComponent* owner);

  TGraphicCanvas* GraphicCanvas1 = nullptr;
  TGraphicButton* ButtonGraph = nullptr;
  // Knobs and labels by envelope and point (0 H, 1 M, 2 L).
  TGraphicKnob* Knob(int envelope, int point) const { return FKnobs[envelope][point]; }
  // Each row's caption at its left, by point (0 H, 1 M, 2 L): the end of the
  // curves the row edits, in the display's words (low frequencies left, high
  // right): point 0 is the left end, "Low"; point 2 the right end, "High".
  TGraphicLabel* RowCaption(int point) const { return FCaptions[point]; }
  // The label of a knob's Tag; null for a tag no knob has.
  TGraphicLabel* LabelOfTag(int32_t tag) const { return tag >= 0 && tag < kLabelSlots ? FLabels[tag] : nullptr; }
  // Fired (Sender: the form) after "Gfx" hid the form.
  TNotifyEvent OnGraphMode;
  const char* ClassName() const override { return "TFormKnobs"; }

protected:
  bool FormMessage(TMessage& m) override;

private:
  void ButtonGraphClick(TObject* sender);

  TGraphicKnob* FKnobs[kEnvelopes][kPoints] = {};
  TGraphicLabel* FLabels[kLabelSlots] = {};
  TGraphicLabel* FCaptions[kPoints] = {};
};
