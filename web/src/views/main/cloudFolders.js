// Recognises folders of cloud-storage services by their path, so the sidebar, the details panel and
// the duplicate manager can name the service and show its icon instead of a deep system path.

export const CLOUD_SERVICES = Object.freeze({
  'google-drive': { displayName: 'Google Drive', icon: 'custom-google-drive' },
  onedrive: { displayName: 'OneDrive', icon: 'onedrive' },
  dropbox: { displayName: 'Dropbox', icon: 'dropbox' },
  icloud: { displayName: 'iCloud Drive', icon: 'icloud' },
  box: { displayName: 'Box', icon: 'box' },
  mega: { displayName: 'MEGA', icon: 'mega' },
  pcloud: { displayName: 'pCloud', icon: 'pcloud' },
  nextcloud: { displayName: 'Nextcloud', icon: 'nextcloud' },
});

// Every pattern ends at a "/" or the end of the path; the leading `.*` is greedy, so the root is
// the longest prefix that matches.
const END = '(?=/|$)';

// The locations the sync clients use by default on macOS; exact case.
const STANDARD_LOCATIONS = [
  ['icloud', /^(.*\/Library\/Mobile Documents\/com~apple~CloudDocs)(?=\/|$)/],
  ['google-drive', /^(.*\/Library\/CloudStorage\/GoogleDrive-[^/]+)(?=\/|$)/],
  ['onedrive', /^(.*\/Library\/CloudStorage\/OneDrive-[^/]+)(?=\/|$)/],
  ['box', /^(.*\/Library\/CloudStorage\/Box-[^/]+)(?=\/|$)/],
  ['dropbox', /^(.*\/Dropbox)(?=\/|$)/],
  ['mega', /^(.*\/MEGAsync)(?=\/|$)/],
  ['pcloud', /^(.*\/pCloud Drive)(?=\/|$)/],
  ['nextcloud', /^(.*\/Nextcloud)(?=\/|$)/],
];

// Older clients put their folder straight into the home folder; any case.
const HOME_FOLDERS = [
  ['google-drive', 'Google Drive'],
  ['onedrive', 'OneDrive'],
  ['dropbox', 'Dropbox'],
  ['icloud', 'iCloudDrive'],
  ['box', 'Box'],
  ['mega', 'MEGAsync'],
  ['nextcloud', 'Nextcloud'],
].map(([id, name]) => [id, new RegExp(`^(.*/Users/[^/]+/${name})${END}`, 'i')]);

const HOME_COMPONENT = new RegExp(`/Users/[^/]+${END}`, 'i');
const DEMO_FOLDER = new RegExp(`^/demo/folders/([^/]+)${END}`);
const DRIVE_LETTER = new RegExp(`^([A-Za-z]):${END}`);

function normalise(path) {
  return String(path ?? '')
    .replace(/\\/g, '/')
    .replace(/\/+$/, '');
}

function record(id, rootPath) {
  return { id, ...CLOUD_SERVICES[id], rootPath };
}

/** The cloud folder {id, displayName, icon, rootPath} that holds the path, or null. */
export function detectCloudFolder(path) {
  const p = normalise(path);
  if (!p) return null;

  const demo = DEMO_FOLDER.exec(p);
  if (demo && Object.hasOwn(CLOUD_SERVICES, demo[1])) {
    return record(demo[1], `/demo/folders/${demo[1]}`);
  }
  for (const [id, pattern] of STANDARD_LOCATIONS) {
    const match = pattern.exec(p);
    if (match) return record(id, match[1]);
  }
  if (HOME_COMPONENT.test(p)) {
    for (const [id, pattern] of HOME_FOLDERS) {
      const match = pattern.exec(p);
      if (match) return record(id, match[1]);
    }
  }
  const drive = DRIVE_LETTER.exec(p);
  if (drive && drive[1].toUpperCase() === 'P') return record('pcloud', 'P:');
  return null;
}

/** {displayName, icon} of the path's cloud service, or null. */
export function getCloudFolderBadge(path) {
  const cloud = detectCloudFolder(path);
  return cloud ? { displayName: cloud.displayName, icon: cloud.icon } : null;
}

/** The path as shown to the user: a cloud path starts at the service's name. */
export function formatCloudDisplayPath(path) {
  const p = String(path ?? '').replace(/\\/g, '/');
  const cloud = detectCloudFolder(p);
  if (!cloud) return p;
  let rest = '';
  if (p.startsWith(cloud.rootPath)) {
    rest = p.slice(cloud.rootPath.length);
  } else if (p.slice(0, cloud.rootPath.length).toUpperCase() === cloud.rootPath.toUpperCase()) {
    // A drive letter may be written in lower case ("p:/gifs"); its rest is still shown.
    rest = p.slice(cloud.rootPath.length);
  }
  rest = rest.replace(/^\/+/, '');
  return rest ? `/${cloud.displayName}/${rest}` : `/${cloud.displayName}`;
}
