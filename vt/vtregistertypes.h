#pragma once

// Registers the terminal's QML module "Vt" 1.0 and its documents; call once before loading QML
// that imports it.
void vtRegisterTypes();
