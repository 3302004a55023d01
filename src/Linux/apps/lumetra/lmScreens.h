#pragma once

// The screens the main menu leads to, from their own headers: the revolve
// sketch's grid (behind every screen) and its overlay, the gallery, the
// kits with the edition information and the assembly.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "lumetra/lmAssemblyViewController.h"
#include "lumetra/lmGalleryViewController.h"
#include "lumetra/lmGridOverlayController.h"
#include "lumetra/lmGridViewController.h"
#include "lumetra/lmKitsViewController.h"
#include "lumetra/lmLumetraProViewController.h"
