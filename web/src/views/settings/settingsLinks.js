// Addresses of the build: GIPHY's page for obtaining an API key.
export const GIPHY_KEY_PAGE =
  import.meta.env.VITE_GIPHY_KEY_PAGE || 'https://developers.giphy.com/docs/api/';
