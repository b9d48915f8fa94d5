// Links of the help articles: the maker's website is a setting of the build.
export const MAKER_WEBSITE = import.meta.env.VITE_MAKER_WEBSITE || 'https://example.com/';
