#pragma once
// The editor side of the parameter set: builds the editor form in the host's
// window and ties its controls to the engine's envelope state, the settings
// and the host's program functions. The glue lives as long as the form (the
// form owns it). It is the link through which the processing side reaches
// the open editor: spectrum arrays under the module lock, everything else as
// posted messages.
//
// Handlers run on the user-interface thread and hold the module lock for
// their whole body, except the settings writes of the setup page.

#include <cstdint>

#include "editor/FrmEditor.h"
#include "effect/EffParams.h"

class TEditorGlue : public TComponent, public TEffEditorLink, public TEditorRefresh {
public:
  TEditorGlue(TFormEditor* form, TEffParameters* module);
  ~TEditorGlue() override;

  // Processing side (any thread; the caller holds the module lock).
  void PostToEditor(int message, intptr_t value) override;
  void SetSpectrum(const double* levelDb, const double* gainDb) override;
  void ClearSpectrum() override;
  void ProgramLoaded() override;

  // Refreshes (user-interface thread, from the form's messages).
  void RefreshColours() override;
  void RefreshModes() override;
  void RefreshOrder() override;
  void RefreshKnobs() override;

  // Puts the current envelope (full) and the overlay on the display.
  void ShowEnvelopes(bool full) override;
  const char* ClassName() const override { return "TEditorGlue"; }

private:
  void CurEnvChange(TObject*);
  void OvrEnvChange(TObject*);
  void MonChange(TObject*);
  void WeightingChange(TObject*);
  void EnvelopeEdited(TObject*, TEnvelope& env);
  void SpeedChange(TObject*);
  void SnappingChange(TObject*);
  void AutoOverlayChange(TObject*);
  void PreOutGainChange(TObject*);
  void CopyPopup(TObject*, TStringList* items);
  void CopyCommand(TObject*, intptr_t envelope);
  void OrderChange(TObject* sender);
  void RmsClick(TObject*);
  void ClipClick(TObject*);
  void FilterChanged(bool enabled, float frequency, float bandwidth);
  void KnobMode(TObject*);
  void GraphMode(TObject*);
  void KnobRange(TObject* sender, int32_t& aMin, int32_t& aMax, int32_t& aDef, int32_t& aCur);
  void KnobChange(TObject* sender);
  void KnobEndDrag(TObject* sender);
  void UpdateKnobLabel(int32_t tag);

  TFormEditor* FForm;
  TEffParameters* FModule;
};

// OnCreateEditor of the parameter set: the editor form as a child of the
// host's window, bound and shown to the module. Throws (after freeing the
// half-built form) when it cannot be built.
TComponent* CreateEditorForm(TEffParameters* module, void* sysWindow);
