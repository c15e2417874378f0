#pragma once
// The common start of the editor's forms: hidden, opaque (the canvas paints
// every pixel), no focus taken by clicks, the forms' bold font, and one
// canvas over a skin picture filling the form.

#include <cstdint>

#include "editor/EffDataModule.h"
#include "gfx/GraphicCanvas.h"

// Sets up the form at width x height; the skin module, or an Exception when there is none.
TEffectDataModule& PrepareSkinForm(TVCLForm& form, int32_t width, int32_t height);
// "GraphicCanvas1" over the whole form, painting picture, refreshed every refreshMs (0: never).
TGraphicCanvas* AddSkinCanvas(TVCLForm& form, TGraphicContainer* picture, int32_t refreshMs);
