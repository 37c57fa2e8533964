#pragma once

#include "qvn_lib/core/NLEConfigForm.h"

namespace quorvane_app {

// The NLE dialog's Interplay tools over the Interplay client, one client per
// call built from the dialog's host, user and password.
qvn::nledlg::InterplayTools MakeInterplayTools();

}  // namespace quorvane_app
