// pcmlayer._core: the physics core and the runner, for the Python package.
// The Python half (pcmlayer/__init__.py) adds pandas tables and studies.
#include <pybind11/pybind11.h>

#include "fit_binding.h"
#include "layer_binding.h"
#include "runner_binding.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "The PCM layer's physics core and the runner (C++), wrapped by the pcmlayer package.";
    pcm::python::bindLayer(m);
    pcm::python::bindRunner(m);
    pcm::python::bindFit(m);
}
