// What the main and help pages share: the global style sheet, the icon sprite and icon map, and the
// scrolling directive. Both pages import this module, so the build keeps it in one shared chunk.
import '../styles/index.css';
