#pragma once

#include <report/ReportTemplate.h>

// The template of the assignments report as the data module's description holds it.
report::ReportTemplate frxRNmAdesiTemplate();
