// pcmlayer._core.fit_file and fit_table: the datasheet fit (fit/) for Python.
#pragma once

#include <pybind11/pybind11.h>

namespace pcm::python {

void bindFit(pybind11::module_& m);

}  // namespace pcm::python
